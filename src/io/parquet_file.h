// Reading a Parquet file for a bulk load: the columns in schema order under
// their field names, each cell turned into a value (text columns that the
// Arrow schema marks as JSON parsed, temporal cells made by the caller's
// `TemporalValues`, which must outlive the reader). The messages are the
// reader's:
// "failed to open file <path>: ...", "failed to create reader builder: ...",
// "failed to build reader: ...", "failed to read record batch: ...".
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/result.h"
#include "io/parquet/cell_value.h"
#include "io/row_table.h"

namespace dadavid::io {

// A Parquet file read a number of rows at a time, one row group decoded at
// once.
class ParquetRowReader {
 public:
  // Opens the file (or reads the one `opened`, base/open_input.h) and reads
  // its footer and schema.
  static Result<ParquetRowReader, std::string> open(const std::string& path,
                                                    const parquet::TemporalValues& temporal,
                                                    int opened = -1);
  ParquetRowReader(ParquetRowReader&&) noexcept;
  ~ParquetRowReader();

  // Replaces `out` with the next rows, at most `max_rows`, under the column
  // names (which every call gives again); no rows at the end of the file.
  Result<void, std::string> next_rows(RowTable& out, size_t max_rows);

 private:
  struct State;
  explicit ParquetRowReader(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The whole file at once.
Result<RowTable, std::string> read_parquet_file(const std::string& path,
                                                const parquet::TemporalValues& temporal);

}  // namespace dadavid::io
