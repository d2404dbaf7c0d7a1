// Reading a whole Parquet file for a bulk load: the columns in schema order
// under their field names, each cell turned into a value (text columns that
// the Arrow schema marks as JSON parsed). The messages are the reader's:
// "failed to open file <path>: ...", "failed to create reader builder: ...",
// "failed to build reader: ...", "failed to read record batch: ...".
#pragma once

#include <string>

#include "base/result.h"
#include "io/row_table.h"

namespace dadavid::io {

// `nulls_missing`: a null cell stands for no value at all (the row has no
// such key), as in the files of an export, which write a missing property
// as a null cell.
Result<RowTable, std::string> read_parquet_file(const std::string& path, bool nulls_missing);

}  // namespace dadavid::io
