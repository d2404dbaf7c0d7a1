// The rows of a COPY file, read whole before anything is written: in column
// form for the formats whose rows share their keys (CSV, and the columnar
// reader, which fills a `RowTable` the same way), as one map per row for
// JSON Lines. Which kind of item the rows are is decided here too, from the
// column names or from the first row's keys.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/exec/copy/copy_options.h"
#include "io/row_table.h"

namespace dadavid::cypher {

struct CopyInput {
  CopyFormat format = CopyFormat::Csv;
  io::RowTable table;          // CSV and columnar files
  std::vector<Value> objects;  // JSON Lines

  bool in_columns() const { return format != CopyFormat::JsonLines; }
  size_t row_count() const { return in_columns() ? table.row_count() : objects.size(); }
  // The keys every row is judged by: the column names, or the first row's
  // keys (none without rows).
  bool has_key(std::string_view key) const;
};

Result<CopyInput, std::string> read_copy_input(const std::string& path, CopyFormat format,
                                               const CopyOptions& options);

}  // namespace dadavid::cypher
