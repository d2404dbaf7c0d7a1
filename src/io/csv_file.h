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
// A header name with a type (csv_types.h) names a column whose cells are
// the display texts of temporal values: each becomes that value, an empty
// cell (quoted or not) null. The short forms of temporal values inside JSON cells
// become whole values too (io/parquet/temporal_json.h).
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
#include "io/input_file.h"
#include "io/parquet/temporal_values.h"
#include "io/row_table.h"

namespace dadavid::io {

struct CsvOptions {
  // The first record holds the column names; without it they are "col0",
  // "col1", ..., one per field of the first data record.
  bool header = true;
  std::string delimiter = ",";  // one UTF-8 character
  // The engine's temporal values, for typed columns and the short forms;
  // without it the cells of a typed column stay text.
  const parquet::TemporalValues* temporal = nullptr;
  // The longest record.
  size_t max_record_bytes = kMaxLineBytes;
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
