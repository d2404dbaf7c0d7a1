// Rows of a file in column form: the column names once, then each row's
// values in column order, row after row. A record of a CSV file or a row of
// a columnar file comes out this way; as a map a row would repeat every
// key, and the loader would look every special key up again. An empty cell
// is null, which the loader takes for no value at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json/value.h"

namespace dadavid::io {

struct RowTable {
  std::vector<std::string> names;
  // names.size() values per row.
  std::vector<json::Value> cells;
  // A CSV file's rows: the number of each record's first line, for messages
  // (empty for a columnar file, whose rows have only their position).
  std::vector<uint64_t> lines;

  size_t row_count() const { return names.empty() ? 0 : cells.size() / names.size(); }
  const json::Value* row(size_t i) const { return cells.data() + i * names.size(); }
};

// The first name that `names` give a second time, if any. A file whose
// columns repeat a name is refused, naming it: a row keeps one value per
// name, so one of the columns would be lost unseen.
inline std::optional<std::string> name_given_twice(const std::vector<std::string>& names) {
  std::unordered_set<std::string_view> seen;
  for (const std::string& n : names)
    if (!seen.insert(n).second) return n;
  return std::nullopt;
}

// "<format> file '<path>' names the column '<name>' twice; ...".
inline std::string column_given_twice_text(std::string_view format, std::string_view path,
                                           std::string_view name) {
  return std::string(format) + " file '" + std::string(path) + "' names the column '" +
         std::string(name) +
         "' twice; each column needs a name of its own, as a row keeps one value per name";
}

}  // namespace dadavid::io
