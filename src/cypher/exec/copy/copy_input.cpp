// Reading a COPY file by its format.
#include "cypher/exec/copy/copy_input.h"

#include <algorithm>

#include "io/csv_file.h"
#include "io/jsonl_file.h"
#include "io/parquet_file.h"

namespace dadavid::cypher {

bool CopyInput::has_key(std::string_view key) const {
  // A CSV file has its column names without any row; other files have keys
  // only through a first row.
  if (format != CopyFormat::Csv && row_count() == 0) return false;
  if (!in_columns()) return objects.front().find(key) != nullptr;
  const auto& names = table.names;
  return std::find(names.begin(), names.end(), key) != names.end();
}

Result<CopyInput, std::string> read_copy_input(const std::string& path, CopyFormat format,
                                               const CopyOptions& options) {
  CopyInput in;
  in.format = format;
  switch (format) {
    case CopyFormat::Csv:
      in.table = DADAVID_TRY(io::read_csv_file(
          path, {options.header, options.delimiter, options.empty_cells_missing}));
      break;
    case CopyFormat::JsonLines:
      in.objects = DADAVID_TRY(io::read_jsonl_file(path));
      break;
    case CopyFormat::Parquet:
      in.table = DADAVID_TRY(io::read_parquet_file(path, options.empty_cells_missing));
      break;
  }
  return in;
}

}  // namespace dadavid::cypher
