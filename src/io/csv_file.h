// Reading a whole CSV file into a `RowTable`. Records end at a line feed
// outside quotes (a carriage return before it is dropped); a quoted field
// may hold line breaks, which stay in its text as written. Every physical
// line must be valid UTF-8 and is counted, so messages name the line where
// the fault is. A record that is White_Space only is skipped.
//
// The messages are the loader's own: "failed to open file '<path>': ...",
// "CSV file is empty", "failed to read CSV header: ...", "error reading CSV
// line <n>: ...".
#pragma once

#include <string>

#include "base/result.h"
#include "io/row_table.h"

namespace dadavid::io {

struct CsvOptions {
  // The first record holds the column names; without it they are "col0",
  // "col1", ..., one per field of the first data record.
  bool header = true;
  std::string delimiter = ",";  // one UTF-8 character
  // An empty unquoted cell (or one past the end of a short record) is
  // marked missing in the table instead of standing for null; an exported
  // file writes null as the unquoted word nan and leaves missing
  // properties empty.
  bool empty_cells_missing = false;
};

Result<RowTable, std::string> read_csv_file(const std::string& path, const CsvOptions& options);

}  // namespace dadavid::io
