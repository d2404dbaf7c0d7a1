// The WITH options of a COPY statement and the input format they and the
// file name choose, checked before the file is opened (command_options.h):
//
//   option      value                        default
//   header      true or false (CSV only)     true: the first line names the columns
//   delimiter   one character (CSV only)     ",": not a double quote or a line break
//   delim       another name for delimiter
//   format      'csv', 'jsonl' ('ndjson'),   by the file name's extension,
//               'parquet' (any letter case)  compared exactly: "parquet";
//                                            "jsonl" or "ndjson"; else CSV
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

enum class CopyFormat { Csv, JsonLines, Parquet };

struct CopyOptions {
  CopyFormat format = CopyFormat::Csv;
  bool header = true;
  std::string delimiter = ",";  // one character
};

// The options of the statement reading `path`, or the message naming the
// option or value that is not accepted.
Result<CopyOptions, std::string> read_copy_options(const core::GraphHandle& graph,
                                                   const std::optional<PropertyMap>& options,
                                                   const Value& params, const std::string& path);

}  // namespace dadavid::cypher
