// The file format of an export: chosen by the `format` option, and naming
// the data files and the COPY lines that load them back.
//
// The only option is `format`: 'jsonl' (the default), 'csv' or 'parquet', in
// any letter case. Any other option or value fails the export before
// anything is written (command_options.h), naming it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

enum class ExportFormat { Jsonl, Csv, Parquet };

// Which of the two data files.
enum class ExportKind { Nodes, Edges };

// The option evaluated once with no variables bound, or the message naming
// what is not accepted.
Result<ExportFormat, std::string> export_format_option(const core::GraphHandle& graph,
                                                       const std::optional<PropertyMap>& options,
                                                       const Value& params);

// "nodes.jsonl", "edges.csv", ...
std::string export_file_name(ExportFormat format, ExportKind kind);

// The two lines of copy.cypher, each ending in a line feed.
std::string export_copy_script(ExportFormat format);

}  // namespace dadavid::cypher
