// Rows of a file in column form: the column names once, then each row's
// values in column order, row after row. A record of a CSV file or a row of
// a columnar file comes out this way; as a map a row would repeat every
// key, and the loader would look every special key up again.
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
  // Empty, or one flag per cell: the cell was left empty and stands for no
  // value at all (the row has no such key), not for null.
  std::vector<bool> missing;

  size_t row_count() const { return names.empty() ? 0 : cells.size() / names.size(); }
  const json::Value* row(size_t i) const { return cells.data() + i * names.size(); }
  bool is_missing(size_t row, size_t column) const {
    return !missing.empty() && missing[row * names.size() + column];
  }
};

}  // namespace dadavid::io
