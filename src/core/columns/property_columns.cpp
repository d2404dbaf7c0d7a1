// Column kinds, their conversion rules, and building and updating a column
// set from property maps.
#include "core/columns/property_columns.h"

#include <cmath>
#include <utility>

namespace dadavid::core {

namespace {

using json::Kind;
using json::Value;

// Stores property values column by column in the narrowest of five layouts and keeps them up to
// date row by row. A bulk build gathers the values per name, classifies them and fills a typed
// column, or falls back to a mixed one when they disagree. Later writes try the typed layout first
// and convert the whole column when a value does not fit. Rows are shared by all columns of a set:
// the id list and the id map define them, and a new row has to be registered and the columns grown
// before its cells are written.
constexpr uint64_t kMaxI64 = 9223372036854775807ULL;

// The first four name a typed layout; Mixed stands for any value that none of them can hold.
enum class ValueClass { Int, Float, Bool, Str, Mixed };

// The column kind a single non-null value asks for.
ValueClass classify(const Value& v) {
  switch (v.kind()) {
    case Kind::I64:
      return ValueClass::Int;
    case Kind::U64:
      // Int cells are signed 64-bit, so a larger unsigned value would wrap; it forces a mixed
      // column instead.
      return v.as_u64() <= kMaxI64 ? ValueClass::Int : ValueClass::Mixed;
    case Kind::F64:
      return ValueClass::Float;
    case Kind::Bool:
      return ValueClass::Bool;
    case Kind::String:
      return ValueClass::Str;
    default:
      return ValueClass::Mixed;
  }
}

// Requires a value classified as Int, which guarantees that the unsigned case fits the signed
// range.
int64_t integer_of(const Value& v) {
  return v.is_i64() ? v.as_i64() : static_cast<int64_t>(v.as_u64());
}

// The kind of the column set by the first classified value; Mixed when the
// values disagree or none is left to classify.
ValueClass choose_class(const std::vector<std::optional<Value>>& values) {
  std::optional<ValueClass> chosen;
  for (const auto& v : values) {
    if (!v || v->is_null()) continue;
    ValueClass c = classify(*v);
    // One unfit value settles the answer, so the rest need not be scanned.
    if (c == ValueClass::Mixed) return c;
    if (!chosen) {
      chosen = c;
    } else if (*chosen != c) {
      // Integers are not promoted to floats: the values 1, null, 2.5 choose Int, skip the null,
      // then meet Float and end up Mixed.
      return ValueClass::Mixed;
    }
  }
  return chosen.value_or(ValueClass::Mixed);
}

// Calls `put` for the non-null values alone; the other rows keep the absent marker the caller
// filled in beforehand.
template <class Cells>
void fill_typed(std::vector<std::optional<Value>>& values, Cells&& put) {
  for (size_t r = 0; r < values.size(); ++r) {
    if (values[r] && !values[r]->is_null()) put(r, *values[r]);
  }
}

// Every row's value as `column_value_at` reads it, for the move to Mixed.
MixedColumn to_mixed(const PropertyColumn& column) {
  MixedColumn mixed;
  size_t rows = column_rows(column);
  mixed.cells.reserve(rows);
  for (size_t r = 0; r < rows; ++r)
    mixed.cells.push_back(column_value_at(column, static_cast<uint32_t>(r)));
  return mixed;
}

// Stores the value when it fits the column's kind; false when it does not.
bool set_typed(PropertyColumn& column, uint32_t row, const Value& v) {
  ValueClass c = classify(v);
  if (auto* ic = std::get_if<IntColumn>(&column); ic && c == ValueClass::Int) {
    ic->present[row] = 1;
    ic->values[row] = integer_of(v);
    return true;
  }
  if (auto* fc = std::get_if<FloatColumn>(&column); fc && c == ValueClass::Float) {
    fc->present[row] = 1;
    fc->values[row] = v.as_f64();
    return true;
  }
  if (auto* bc = std::get_if<BoolColumn>(&column); bc && c == ValueClass::Bool) {
    bc->cells[row] = v.as_bool() ? 1 : 0;
    return true;
  }
  if (auto* sc = std::get_if<StrColumn>(&column); sc && c == ValueClass::Str) {
    // Overwriting or clearing a string cell changes just its code. The old text stays in the
    // dictionary, so codes held by other rows remain valid.
    sc->codes[row] = intern_dict_string(sc->dictionary, sc->code_of, v.as_string());
    return true;
  }
  if (auto* mc = std::get_if<MixedColumn>(&column)) {
    mc->cells[row] = v;
    return true;
  }
  return false;
}

void clear_cell(PropertyColumn& column, uint32_t row) {
  std::visit(
      [row](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, IntColumn> || std::is_same_v<C, FloatColumn>) {
          // The old number stays in `values`, so a reader has to check `present` before using it.
          c.present[row] = 0;
        } else if constexpr (std::is_same_v<C, BoolColumn>) {
          c.cells[row] = BoolColumn::kAbsent;
        } else if constexpr (std::is_same_v<C, StrColumn>) {
          c.codes[row] = StrColumn::kAbsent;
        } else {
          c.cells[row].reset();
        }
      },
      column);
}

}  // namespace

const PropertyColumn* PropertyColumns::find_column(std::string_view name) const {
  auto it = columns.find(name);
  return it == columns.end() ? nullptr : &it->second;
}

std::optional<uint32_t> PropertyColumns::find_row_by_hash(uint64_t id) const {
  auto it = row_of.find(id);
  if (it == row_of.end()) return std::nullopt;
  return it->second;
}

PropertyColumns build_property_columns(std::vector<PropsRecord> records,
                                       const std::optional<std::string>& filter) {
  PropertyColumns set;
  const size_t n = records.size();
  set.row_ids.reserve(n);
  set.row_of.reserve(n);
  for (size_t r = 0; r < n; ++r) {
    set.row_ids.push_back(records[r].id);
    // The position in `records` becomes the row number, and `row_ids` and `row_of` must agree on
    // it.
    set.row_of[records[r].id] = static_cast<uint32_t>(r);
  }

  // Names in order of first appearance, so the build does not depend on the
  // hash order of the map.
  TextMap<size_t> slot_of;
  std::vector<std::pair<std::string, std::vector<std::optional<Value>>>> collected;
  for (size_t r = 0; r < n; ++r) {
    const Value& props = records[r].props;
    if (!props.is_object()) continue;
    for (const json::Member& m : props.as_object()) {
      if (filter && m.key != *filter) continue;
      // The candidate slot is the index the next append will get, so a fresh name and its entry in
      // `collected` line up. For a known name the stored slot is returned unchanged.
      auto [it, fresh] = slot_of.try_emplace(m.key, collected.size());
      // Sized for all rows at once, so records lacking this property need no further step and read
      // as absent.
      if (fresh) collected.emplace_back(m.key, std::vector<std::optional<Value>>(n));
      // If an object repeats a key, the later member overwrites the earlier one.
      collected[it->second].second[r] = m.value;
    }
    // Releases each record's properties as soon as they are copied, which limits how long both
    // copies exist. It has to follow the loop, because `props` refers to this same value.
    records[r].props = Value();  // the values now live in `collected`
  }
  for (auto& [name, values] : collected)
    insert_column(set.columns, std::move(name), build_column_from_values(std::move(values)));
  return set;
}

PropertyColumn build_column_from_values(std::vector<std::optional<Value>> values) {
  const size_t n = values.size();
  switch (choose_class(values)) {
    case ValueClass::Int: {
      // Starts with each row absent; the fill marks the rows that hold a value.
      IntColumn c{std::vector<uint8_t>(n, 0), std::vector<int64_t>(n, 0)};
      fill_typed(values, [&](size_t r, const Value& v) {
        c.present[r] = 1;
        c.values[r] = integer_of(v);
      });
      return c;
    }
    case ValueClass::Float: {
      FloatColumn c{std::vector<uint8_t>(n, 0), std::vector<double>(n, 0.0)};
      fill_typed(values, [&](size_t r, const Value& v) {
        c.present[r] = 1;
        c.values[r] = v.to_double();
      });
      return c;
    }
    case ValueClass::Bool: {
      BoolColumn c{std::vector<uint8_t>(n, BoolColumn::kAbsent)};
      fill_typed(values, [&](size_t r, const Value& v) { c.cells[r] = v.as_bool() ? 1 : 0; });
      return c;
    }
    case ValueClass::Str: {
      StrColumn c;
      c.codes.assign(n, StrColumn::kAbsent);
      fill_typed(values, [&](size_t r, const Value& v) {
        c.codes[r] = intern_dict_string(c.dictionary, c.code_of, v.as_string());
      });
      return c;
    }
    case ValueClass::Mixed:
      break;
  }
  MixedColumn c;
  // The input already has the shape of a mixed column, so it is moved in whole. Stored nulls are
  // then reset, so that presence checks see them as absent, as in the typed layouts.
  c.cells = std::move(values);
  for (auto& cell : c.cells)
    if (cell && cell->is_null()) cell.reset();
  return c;
}

void insert_column(TextMap<PropertyColumn>& columns, std::string name, PropertyColumn column) {
  columns.insert_or_assign(std::move(name), std::move(column));
}

size_t column_rows(const PropertyColumn& column) {
  return std::visit(
      [](const auto& c) -> size_t {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, IntColumn> || std::is_same_v<C, FloatColumn>) {
          return c.present.size();
        } else if constexpr (std::is_same_v<C, StrColumn>) {
          return c.codes.size();
        } else {
          return c.cells.size();
        }
      },
      column);
}

void column_set(PropertyColumn& column, uint32_t row, Value value) {
  // Must come before the typed attempt: null classifies as Mixed, so it would otherwise convert a
  // typed column just to clear one cell.
  if (value.is_null()) return clear_cell(column, row);
  if (set_typed(column, row, value)) return;
  // The new column is built completely from the old one before it replaces it. Writing "a" to row
  // 1 of the integers 7, 8 first gives mixed cells 7, 8 and then 7, "a". The cost grows with the
  // number of rows, but is paid once per column, since a mixed column accepts any later value.
  column = to_mixed(column);
  std::get<MixedColumn>(column).cells[row] = std::move(value);
}

std::optional<Value> column_value_at(const PropertyColumn& column, uint32_t row) {
  return std::visit(
      [row](const auto& c) -> std::optional<Value> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, IntColumn>) {
          if (!c.present[row]) return std::nullopt;
          return Value(static_cast<long long>(c.values[row]));
        } else if constexpr (std::is_same_v<C, FloatColumn>) {
          if (!c.present[row]) return std::nullopt;
          double d = c.values[row];
          // NaN and infinities read as a JSON null although the cell counts as present, so a
          // caller has to test for null as well as for nothing.
          return std::isfinite(d) ? Value(d) : Value();
        } else if constexpr (std::is_same_v<C, BoolColumn>) {
          if (c.cells[row] == BoolColumn::kAbsent) return std::nullopt;
          return Value(c.cells[row] == 1);
        } else if constexpr (std::is_same_v<C, StrColumn>) {
          if (c.codes[row] == StrColumn::kAbsent) return std::nullopt;
          return Value(std::string_view(c.dictionary[c.codes[row]]));
        } else {
          return c.cells[row];
        }
      },
      column);
}

bool column_cell_present(const PropertyColumn& column, uint32_t row) {
  return std::visit(
      [row](const auto& c) -> bool {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, IntColumn> || std::is_same_v<C, FloatColumn>) {
          return c.present[row] != 0;
        } else if constexpr (std::is_same_v<C, BoolColumn>) {
          return c.cells[row] != BoolColumn::kAbsent;
        } else if constexpr (std::is_same_v<C, StrColumn>) {
          return c.codes[row] != StrColumn::kAbsent;
        } else {
          return c.cells[row].has_value();
        }
      },
      column);
}

// Codes are dictionary indexes handed out in order of first use: interning "a", "b", "a" returns
// 0, 1, 0. The dictionary and the map must therefore grow together, and the code is taken from the
// size before the append.
uint32_t intern_dict_string(std::vector<std::string>& dictionary, TextMap<uint32_t>& code_of,
                            std::string_view text) {
  if (auto it = code_of.find(text); it != code_of.end()) return it->second;
  auto code = static_cast<uint32_t>(dictionary.size());
  dictionary.emplace_back(text);
  code_of.emplace(std::string(text), code);
  return code;
}

// Parallel vectors are resized together so that one row index is valid in both. Added cells carry
// the layout's absent marker, since a plain zero would read as false in a Bool column and as the
// first dictionary entry in a Str column.
void resize_column(PropertyColumn& column, size_t rows) {
  std::visit(
      [rows](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, IntColumn>) {
          c.present.resize(rows, 0);
          c.values.resize(rows, 0);
        } else if constexpr (std::is_same_v<C, FloatColumn>) {
          c.present.resize(rows, 0);
          c.values.resize(rows, 0.0);
        } else if constexpr (std::is_same_v<C, BoolColumn>) {
          c.cells.resize(rows, BoolColumn::kAbsent);
        } else if constexpr (std::is_same_v<C, StrColumn>) {
          c.codes.resize(rows, StrColumn::kAbsent);
        } else {
          c.cells.resize(rows);
        }
      },
      column);
}

// Destroys the cached histograms, so references obtained from `column_histogram` must not be used
// afterwards.
void clear_histogram_cache(PropertyColumns& set) {
  set.histograms.clear();
}

uint32_t ensure_row(PropertyColumns& set, uint64_t id) {
  // The current size is the index the id gets when appended. The columns are not grown here, so
  // writing a cell of a fresh row needs a resize first, which `apply_row_props` does.
  auto [it, fresh] = set.row_of.try_emplace(id, static_cast<uint32_t>(set.row_ids.size()));
  if (fresh) set.row_ids.push_back(id);
  return it->second;
}

void apply_row_props(PropertyColumns& set, uint32_t row, const Value& props) {
  const size_t rows = set.row_ids.size();
  for (auto& [name, column] : set.columns) {
    // Growing comes before clearing, which indexes the row directly; the row must already be
    // registered in `row_ids`. Columns the new properties do not name are covered too, so values
    // from the previous properties do not linger.
    resize_column(column, rows);
    clear_cell(column, row);
  }
  if (!props.is_object()) return;
  for (const json::Member& m : props.as_object()) {
    auto it = set.columns.find(m.key);
    if (it == set.columns.end()) {
      // Rows other than this one have no value for the new name, so the column starts with absent
      // cells throughout. Even a null value creates the column.
      MixedColumn fresh;
      fresh.cells.resize(rows);
      it = set.columns.emplace(m.key, std::move(fresh)).first;
    }
    column_set(it->second, row, m.value);
  }
}

}  // namespace dadavid::core
