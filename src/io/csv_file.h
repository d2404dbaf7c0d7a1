// Reading a whole CSV file into a `RowTable`. Records end at a line feed
// outside quotes (a carriage return before it is dropped); a quoted field
// may hold line breaks, which stay in its text as written (csv_values.h has
// the quoting). Every physical line must be valid UTF-8 and is counted, so
// messages name the line where the fault is. A byte-order mark at the start
// of the file is not part of it (input_file.h); a record that is White_Space
// only is skipped. A record with fewer fields than there are columns leaves
// the rest null; one with more is an error, since its extra cells would be
// lost.
//
// The messages are the loader's own: "failed to open file '<path>': ...",
// "CSV file is empty", "failed to read CSV header: ...", "error reading CSV
// line <n>: ...", "CSV line <n> has <k> fields, more than the <m> columns of
// the header", "CSV file '<path>' names the column '<name>' twice; ...".
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/result.h"
#include "io/row_table.h"

namespace dadavid::io {

struct CsvOptions {
  // The first record holds the column names; without it they are "col0",
  // "col1", ..., one per field of the first data record.
  bool header = true;
  std::string delimiter = ",";  // one UTF-8 character
};

// A CSV file read a number of rows at a time.
class CsvReader {
 public:
  // Opens the file (or reads the one `opened`, base/open_input.h) and reads
  // the header when there is one.
  static Result<CsvReader, std::string> open(const std::string& path, const CsvOptions& options,
                                             int opened = -1);
  CsvReader(CsvReader&&) noexcept;
  ~CsvReader();

  // Replaces `out` with the next rows, at most `max_rows`, under the column
  // names (which every call gives again); no rows at the end of the file.
  Result<void, std::string> next_rows(RowTable& out, size_t max_rows);

 private:
  struct State;
  explicit CsvReader(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The whole file at once.
Result<RowTable, std::string> read_csv_file(const std::string& path, const CsvOptions& options);

}  // namespace dadavid::io
