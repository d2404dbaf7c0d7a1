// The WITH options of a COPY statement and the input format they and the
// file name choose. Option names match exactly; each value is evaluated
// with no variables bound, and a value that fails or has the wrong type
// counts as absent.
#pragma once

#include <optional>
#include <string>

#include "core/graph_handle.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

enum class CopyFormat { Csv, JsonLines, Parquet };

struct CopyOptions {
  bool header = true;
  std::string delimiter = ",";  // one character
  // The `format` option lower-cased, when given as a string.
  std::optional<std::string> format;
  // Set by the caller, never by an option: CSV cells left empty and
  // Parquet cells without a value are missing properties, not nulls (an
  // export writes a missing property that way).
  bool empty_cells_missing = false;
};

CopyOptions read_copy_options(const core::GraphHandle& graph,
                              const std::optional<PropertyMap>& options, const Value& params);

// The `format` option's choice ("jsonl", "parquet", anything else CSV), else
// the file name's extension, compared exactly ("parquet"; "jsonl" or
// "ndjson"; anything else CSV).
CopyFormat choose_copy_format(const CopyOptions& options, const std::string& path);

}  // namespace dadavid::cypher
