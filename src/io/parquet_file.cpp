// The Parquet file reader of bulk loading (see parquet_file.h).
#include "io/parquet_file.h"

#include "io/parquet/cell_value.h"
#include "io/parquet/reader.h"

namespace dadavid::io {

Result<RowTable, std::string> read_parquet_file(const std::string& path, bool nulls_missing) {
  auto reader = parquet::FileReader::open(path);
  if (!reader.ok()) return err(std::move(reader).error());
  parquet::FileReader& r = *reader.value();
  RowTable table;
  std::vector<bool> marked;
  for (const auto& f : r.fields()) {
    table.names.push_back(f.name);
    marked.push_back(parquet::has_json_marker(f));
  }
  if (table.names.empty()) return table;
  for (size_t g = 0; g < r.num_row_groups(); ++g) {
    auto batch = r.read_row_group(g);
    if (!batch.ok()) return err(std::move(batch).error());
    const auto& columns = batch->columns;
    table.cells.reserve(table.cells.size() + batch->num_rows * columns.size());
    for (int64_t i = 0; i < batch->num_rows; ++i) {
      for (size_t c = 0; c < columns.size(); ++c) {
        if (nulls_missing) table.missing.push_back(!columns[c].is_valid(i));
        table.cells.push_back(marked[c] ? parquet::json_column_value(columns[c], i)
                                        : parquet::arrow_cell_to_value(columns[c], i));
      }
    }
  }
  return table;
}

}  // namespace dadavid::io
