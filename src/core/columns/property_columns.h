// The in-memory column set: one column per property name over all nodes or
// all edges of a database, so that many items' values of one property are
// read without decoding a stored record per item.
//
// Scalars are held unboxed in four typed kinds; anything else (and any
// column whose values disagree in kind) is a `MixedColumn` of JSON values.
// A column only ever widens to `MixedColumn`, never back. The columns do not
// tell a stored null from a missing property: both are absent cells.
//
// Not here: the cache that owns a column set and its locks
// (property_columns_cache.h), loading from storage (column_build.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/columns/histogram.h"
#include "json/value.h"

namespace dadavid::core {

// Hashing for text-keyed maps that are looked up by string_view without
// building a std::string per lookup.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

struct IntColumn {
  std::vector<uint8_t> present;
  std::vector<int64_t> values;
};

struct FloatColumn {
  std::vector<uint8_t> present;
  std::vector<double> values;
};

struct BoolColumn {
  static constexpr uint8_t kAbsent = 2;
  std::vector<uint8_t> cells;  // 0 false, 1 true, kAbsent
};

struct StrColumn {
  static constexpr uint32_t kAbsent = 0xFFFFFFFF;
  std::vector<std::string> dictionary;
  std::vector<uint32_t> codes;
  TextMap<uint32_t> code_of;
};

struct MixedColumn {
  std::vector<std::optional<json::Value>> cells;
};

using PropertyColumn = std::variant<IntColumn, FloatColumn, BoolColumn, StrColumn, MixedColumn>;

struct PropertyColumns {
  std::vector<uint64_t> row_ids;
  std::unordered_map<uint64_t, uint32_t> row_of;
  TextMap<PropertyColumn> columns;
  // A cache beside the columns, emptied by every build and every update;
  // a property without a histogram is cached as nothing.
  TextMap<std::optional<Histogram>> histograms;

  const PropertyColumn* find_column(std::string_view name) const;
  // Ids handed out densely and built in order sit at their own row: one
  // comparison instead of a hash lookup. Any row whose id matches is the
  // row, since each id has one.
  std::optional<uint32_t> find_row(uint64_t id) const {
    if (id < row_ids.size() && row_ids[id] == id) return static_cast<uint32_t>(id);
    return find_row_by_hash(id);
  }
  std::optional<uint32_t> find_row_by_hash(uint64_t id) const;
};

// One (id, properties) pair per row, in row order.
struct PropsRecord {
  uint64_t id = 0;
  json::Value props;
};

// Builds the set from records taken over; with a filter only that property's
// column is made.
PropertyColumns build_property_columns(std::vector<PropsRecord> records,
                                       const std::optional<std::string>& filter = std::nullopt);

// Chooses the column's kind from the values (one per row) and fills it.
PropertyColumn build_column_from_values(std::vector<std::optional<json::Value>> values);

void insert_column(TextMap<PropertyColumn>& columns, std::string name, PropertyColumn column);

size_t column_rows(const PropertyColumn& column);

// Stores the value at the row, converting the column to `MixedColumn` first
// when the value does not fit its kind. Null clears the cell. Requires
// row < column_rows(column).
void column_set(PropertyColumn& column, uint32_t row, json::Value value);

// The cell as a JSON value, or nothing when absent. Requires
// row < column_rows(column).
std::optional<json::Value> column_value_at(const PropertyColumn& column, uint32_t row);

bool column_cell_present(const PropertyColumn& column, uint32_t row);

uint32_t intern_dict_string(std::vector<std::string>& dictionary, TextMap<uint32_t>& code_of,
                            std::string_view text);

// Grows with absent cells or drops trailing cells; the kind never changes.
void resize_column(PropertyColumn& column, size_t rows);

void clear_histogram_cache(PropertyColumns& set);

// The row for the id, appending a new row when it has none.
uint32_t ensure_row(PropertyColumns& set, uint64_t id);

// Replaces the row's cells by the properties (an object; anything else
// leaves every cell absent). A name first met here becomes a `MixedColumn`.
void apply_row_props(PropertyColumns& set, uint32_t row, const json::Value& props);

}  // namespace dadavid::core
