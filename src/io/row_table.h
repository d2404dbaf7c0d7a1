// Rows of a file in column form: the column names once, then each row's
// values in column order, row after row. A record of a CSV file or a row of
// a columnar file comes out this way; as a map a row would repeat every
// key, and the loader would look every special key up again. An empty cell
// is null, which the loader takes for no value at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "json/value.h"

namespace dadavid::io {

struct RowTable {
  std::vector<std::string> names;
  // names.size() values per row.
  std::vector<json::Value> cells;

  size_t row_count() const { return names.empty() ? 0 : cells.size() / names.size(); }
  const json::Value* row(size_t i) const { return cells.data() + i * names.size(); }
};

}  // namespace dadavid::io
