// Type inference and batch building for Parquet export (see
// export_batch.h).
#include "io/parquet/export_batch.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/cancel.h"
#include "io/parquet/temporal_json.h"
#include "json/writer.h"

namespace dadavid::parquet {

namespace {

// The callers test the result for null before use: a row without the key is an ordinary case, not
// an error.
const json::Value* member(const json::Value& row, std::string_view key) {
  return row.find(key);
}

// Sets no more than the type's id; the caller adds a list's item field, a unit, a zone or metadata
// to the returned field.
Field plain_field(std::string name, ArrowType t, bool nullable) {
  Field f;
  f.name = std::move(name);
  f.type.id = t;
  f.nullable = nullable;
  return f;
}

// An empty array ready for appending. Text needs the leading 0 because value i spans offsets[i] to
// offsets[i + 1], so n values take n + 1 offsets. A List gets its leading 0 in labels_column.
Array array_of(ArrowType t, size_t rows) {
  Array a;
  a.type.id = t;
  a.validity.reserve(rows);
  if (t == ArrowType::Utf8) a.offsets.push_back(0);
  return a;
}

// Appends one valid cell and moves bytes, offsets, validity and length on together: "ab" and then
// "c" in a fresh array give offsets 0, 2, 3. Null cells do not go through here; their callers
// repeat the last offset and push validity 0 themselves.
void push_text(Array& a, std::string_view s) {
  a.bytes.append(s);
  a.offsets.push_back(static_cast<int64_t>(a.bytes.size()));
  a.validity.push_back(1);
  ++a.length;
}

// `_id`, `_from`, `_to`: a non-negative integer's 64 bits, else 0.
Array id_column(const std::vector<json::Value>& rows, std::string_view key) {
  Array a = array_of(ArrowType::Int64, rows.size());
  a.ints.reserve(rows.size());
  for (const auto& row : rows) {
    const json::Value* v = member(row, key);
    // The bits are kept as they are, so an id of 2^63 or more shows as a negative number: 2^64 - 1
    // is stored as -1.
    a.ints.push_back(v && v->is_u64() ? static_cast<int64_t>(v->as_u64()) : 0);
  }
  a.length = static_cast<int64_t>(rows.size());
  a.validity.clear();
  return a;
}

Array type_column(const std::vector<json::Value>& rows) {
  Array a = array_of(ArrowType::Utf8, rows.size());
  for (const auto& row : rows) {
    const json::Value* v = member(row, "_type");
    // A missing or non-string type becomes an empty string and not a null, since the column's
    // field is declared without nulls.
    push_text(a, v && v->is_string() ? v->as_string() : std::string_view());
  }
  // Drops the 1s that push_text recorded: the id and type columns have no nulls and carry an empty
  // validity.
  a.validity.clear();
  return a;
}

// Offsets here count items of the child array, not bytes. Rows with the labels [A, B], none and
// [C] give the offsets 0, 2, 2, 3. The type comes from the caller because it holds the item field,
// which array_of does not set.
Array labels_column(const std::vector<json::Value>& rows, const DataType& type) {
  Array a = array_of(ArrowType::List, rows.size());
  a.type = type;
  a.child = std::make_unique<Array>(array_of(ArrowType::Utf8, rows.size()));
  Array& items = *a.child;
  a.offsets.push_back(0);
  for (const auto& row : rows) {
    const json::Value* v = member(row, "_labels");
    // A row without the key, or with a value that is neither array nor string, is a null list. An
    // empty array or string is a valid list of no items.
    bool valid = v && (v->is_array() || v->is_string());
    if (v && v->is_array()) {
      // An element that is not a string still takes its place in the list, as an empty label.
      for (const auto& e : v->as_array())
        push_text(items, e.is_string() ? e.as_string() : std::string_view());
    } else if (v && v->is_string()) {
      std::string_view s = v->as_string();
      size_t start = 0;
      // Runs one step past the end so that the last label is closed like the others; the size test
      // comes first, so s[k] is not read there. "A:B;;C" gives A, B and C, as the empty piece
      // between the semicolons has k == start and is dropped.
      for (size_t k = 0; k <= s.size(); ++k) {
        if (k == s.size() || s[k] == ':' || s[k] == ';') {
          if (k > start) push_text(items, s.substr(start, k - start));
          start = k + 1;
        }
      }
    }
    // Written for null rows too, which repeat the previous offset, so that there is always one
    // offset more than rows.
    a.offsets.push_back(items.length);
    a.validity.push_back(valid ? 1 : 0);
    ++a.length;
  }
  return a;
}

// The record a row stands for, as messages name it.
std::string row_name(const json::Value& row, bool is_edges) {
  // An id that is missing or not an unsigned integer shows as "?", so a message can be built for a
  // malformed row as well.
  auto number = [&](std::string_view key) {
    const json::Value* v = member(row, key);
    return v && v->is_u64() ? std::to_string(v->as_u64()) : std::string("?");
  };
  if (!is_edges) return "node " + number("_id");
  const json::Value* type = member(row, "_type");
  return "relationship " + number("_from") + "->" + number("_to") + " of type " +
         std::string(type && type->is_string() ? type->as_string() : std::string_view());
}

// `what` follows directly after the quoted key, so it has to begin with a verb, as in "takes 70
// bytes as text".
std::string refusal(const json::Value& row, bool is_edges, const std::string& key,
                    const std::string& what) {
  return "cannot export " + row_name(row, is_edges) + ": its property '" + key + "' " + what;
}

// Any unit besides Nano and Micro is taken as the millisecond; temporal_column picks only those
// two.
int64_t units_per_second(TimeUnit u) {
  return u == TimeUnit::Nano ? 1'000'000'000 : u == TimeUnit::Micro ? 1'000'000 : 1'000;
}

// The cell's count of `unit`s (the unit was chosen to hold it exactly).
int64_t cell_units(const TemporalCell& c, TimeUnit unit) {
  if (c.type == ArrowType::Date32) return c.whole;
  int64_t per = units_per_second(unit);
  // Seconds are scaled up and nanoseconds down. In microseconds, 2 s and 500'000 ns give 2 *
  // 1'000'000 + 500'000 / 1'000 = 2'000'500.
  return c.whole * per + c.nanos / (1'000'000'000 / per);
}

// Takes 128 bits so that a product of seconds and 1'000'000'000 is compared in full and not after
// it has wrapped.
bool fits_i64(__int128 v) {
  return v >= INT64_MIN && v <= INT64_MAX;
}

// What a load makes of a cell, at the zone it takes for the cell.
Result<json::Value, std::string> read_back(const TemporalCell& c, std::string_view zone,
                                           const TemporalValues& temporal) {
  switch (c.type) {
    case ArrowType::Date32:
      return temporal.date(c.whole);
    case ArrowType::Timestamp:
      return temporal.timestamp(c.whole, c.nanos, c.utc, zone);
    case ArrowType::Time:
      // A time goes back as one count of nanoseconds: 3'600 s and 500'000'000 ns make
      // 3'600'500'000'000.
      return temporal.time_of_day(c.whole * 1'000'000'000 + c.nanos, c.utc, zone);
    case ArrowType::Duration:
      return temporal.duration(c.whole, c.nanos);
    default:
      return err(std::string("no temporal cell"));
  }
}

// Whether every value under `key` reads back from its cell of a column of
// type `t`.
bool cells_read_back(const std::vector<json::Value>& rows, const std::string& key,
                     const ExportColumnType& t, const TemporalValues& temporal) {
  for (const auto& row : rows) {
    const json::Value* v = member(row, key);
    // Becomes a null cell, so there is nothing to compare.
    if (!v || v->is_null()) continue;
    auto c = temporal.cell_of(*v);
    if (!c) return false;
    // The zone must come from where a load will find it, the cell's own or the column's, or the
    // check would prove nothing about the written file.
    auto back = read_back(*c, t.zones_column ? std::string_view(c->zone) : t.zone, temporal);
    if (!back.ok() || !(back.value() == *v)) return false;
  }
  return true;
}

// The typed column of a key whose values are all temporal values of one
// kind, or none when some value has no cell that reads back as it.
std::optional<ExportColumnType> temporal_column(const std::vector<json::Value>& rows,
                                                const std::string& key,
                                                const TemporalValues& temporal) {
  std::optional<TemporalCell> first;
  // Gathered over all values in one pass: each flag starts true and a single counterexample clears
  // it for good.
  bool micros = true, fit_micros = true, fit_nanos = true, one_zone = true;
  for (const auto& row : rows) {
    const json::Value* v = member(row, key);
    if (!v || v->is_null()) continue;
    auto c = temporal.cell_of(*v);
    if (!c) return std::nullopt;
    if (!first) first = *c;
    // A column has one type and one UTC flag, so a key that mixes local and adjusted values gets
    // no typed column and becomes JSON text.
    if (c->type != first->type || c->utc != first->utc) return std::nullopt;
    one_zone &= c->shared_zone == first->shared_zone;
    // Tells whether every value is whole in microseconds: 2'000 ns keeps the flag, 1'500 ns clears
    // it.
    micros &= c->nanos % 1000 == 0;
    // Both ranges are tracked since the unit is known only after the last row. A count of
    // nanoseconds reaches about 292 years either side of zero, one of microseconds a thousand
    // times as far.
    fit_micros &= fits_i64(static_cast<__int128>(c->whole) * 1'000'000 + c->nanos / 1000);
    fit_nanos &= fits_i64(static_cast<__int128>(c->whole) * 1'000'000'000 + c->nanos);
  }
  if (!first) return std::nullopt;
  ExportColumnType t;
  t.data_type = first->type;
  t.utc = first->utc;
  if (t.data_type != ArrowType::Date32) {
    // Microseconds come first for their range. If one value has 1'500 ns and another lies
    // 10'000'000'000 s from zero, neither unit holds both and the key stays text.
    if (micros && fit_micros)
      t.unit = TimeUnit::Micro;
    else if (fit_nanos)
      t.unit = TimeUnit::Nano;
    else
      return std::nullopt;
  }
  // The first value's zone can speak for all because one_zone says that no other differs. Without
  // `utc`, neither the zone nor the zones column is set.
  if (t.utc && one_zone) t.zone = first->shared_zone;
  t.zones_column = t.utc && !one_zone;
  if (cells_read_back(rows, key, t, temporal)) return t;
  // One zone for all may not give every value back (a named zone whose
  // repeated hour a value holds at the other offset): then each cell names
  // its own.
  if (!t.utc || t.zones_column) return std::nullopt;
  // The second try changes only where the zone comes from; kind and unit stay as chosen.
  t.zone.clear();
  t.zones_column = true;
  if (cells_read_back(rows, key, t, temporal)) return t;
  return std::nullopt;
}

// Names a zone for timestamps only; build_export_batch puts the shared offset of a time into the
// field's metadata.
DataType temporal_type(const ExportColumnType& t) {
  DataType d;
  d.id = t.data_type;
  d.unit = t.unit;
  d.utc = t.utc;
  // A timestamp's zone is part of its type; with a zone per cell the
  // instants show at UTC to other tools.
  if (t.data_type == ArrowType::Timestamp && t.utc) d.zone = t.zones_column ? "UTC" : t.zone;
  return d;
}

// The column of a typed temporal key, and its zones column when it has one.
void temporal_columns(const std::vector<json::Value>& rows, const std::string& key,
                      const ExportColumnType& t, const TemporalValues& temporal, Array& a,
                      Array& zones) {
  a = array_of(t.data_type, rows.size());
  a.type = temporal_type(t);
  a.ints.reserve(rows.size());
  if (t.zones_column) zones = array_of(ArrowType::Utf8, rows.size());
  for (const auto& row : rows) {
    const json::Value* v = member(row, key);
    auto c = v && !v->is_null() ? temporal.cell_of(*v) : std::nullopt;
    // A null cell still takes a 0, so that row i keeps index i; validity alone tells it from a
    // real 0.
    a.ints.push_back(c ? cell_units(*c, t.unit) : 0);
    a.validity.push_back(c ? 1 : 0);
    ++a.length;
    if (!t.zones_column) continue;
    if (c) {
      push_text(zones, c->zone);
    } else {
      // A null zone is an empty span with validity 0, which keeps the zones column level with the
      // values, row for row.
      zones.offsets.push_back(static_cast<int64_t>(zones.bytes.size()));
      zones.validity.push_back(0);
      ++zones.length;
    }
  }
}

// The name of a zones column: the key's, marked, and taken by no property.
std::string zones_column_name(const std::string& key, const std::vector<std::string>& keys,
                              const std::vector<Field>& fields) {
  auto taken = [&](const std::string& name) {
    // Relies on the keys being in ascending byte order; in an unsorted list a taken name could be
    // missed. The fields add the fixed columns and the zones columns made so far.
    if (std::binary_search(keys.begin(), keys.end(), name)) return true;
    for (const Field& f : fields)
      if (f.name == name) return true;
    return false;
  };
  std::string name = key + "__zone";
  // For the key "at" beside a property "at__zone" the result is "at__zone2". The loop ends because
  // the taken names are finite in number.
  for (int n = 2; taken(name); ++n) name = key + "__zone" + std::to_string(n);
  return name;
}

// Builds one cell per row for text, integer, float and boolean columns. On an error `a` is left
// partly filled, and build_export_batch gives up the whole batch.
Result<void, std::string> property_column(const std::vector<json::Value>& rows,
                                          const std::string& key, const ExportColumnType& t,
                                          bool is_edges, const TemporalValues& temporal, Array& a) {
  a = array_of(t.data_type, rows.size());
  std::string text;
  for (const auto& row : rows) {
    const json::Value* v = member(row, key);
    bool present = v && !v->is_null();
    if (t.data_type == ArrowType::Utf8) {
      if (!present) {
        a.offsets.push_back(static_cast<int64_t>(a.bytes.size()));
        a.validity.push_back(0);
        ++a.length;
        continue;
      }
      std::string_view cell;
      if (t.json_encoded) {
        text.clear();
        if (auto w = write_json_with_temporals(text, *v, temporal); !w.ok())
          return err(refusal(row, is_edges, key, w.error()));
        // Only a view of `text`, which push_text has to copy before the next row clears the
        // buffer.
        cell = text;
      } else {
        // Needs no kind check with the types of infer_column_types, which leaves text unmarked
        // only when all non-null values are strings.
        cell = v->as_string();
      }
      // Measures the text as it will be stored, so the quotes and escapes of JSON count. A cell of
      // exactly the limit passes.
      if (cell.size() > kMaxCellTextBytes)
        return err(refusal(row, is_edges, key,
                           "takes " + std::to_string(cell.size()) +
                               " bytes as text, more than the " +
                               std::to_string(kMaxCellTextBytes) + " one Parquet cell may hold"));
      push_text(a, cell);
      continue;
    }
    a.validity.push_back(present ? 1 : 0);
    ++a.length;
    switch (t.data_type) {
      case ArrowType::Int64:
        // infer_column_types sends keys with unsigned values above INT64_MAX to JSON text, so with
        // its types the 0 fills null cells only.
        a.ints.push_back(present && v->is_i64() ? v->as_i64()
                         : present && v->is_u64() && v->as_u64() <= INT64_MAX
                             ? static_cast<int64_t>(v->as_u64())
                             : 0);
        break;
      case ArrowType::Float64:
        a.doubles.push_back(present ? v->to_double() : 0.0);
        break;
      case ArrowType::Boolean:
        // Booleans share `ints` with the integers, as 0 or 1.
        a.ints.push_back(present && v->is_bool() && v->as_bool());
        break;
      default:
        return err("unsupported data type for column " + key);
    }
  }
  return {};
}

// Leaves data_type at its default, Utf8, the one type that may be marked as JSON.
ExportColumnType json_column() {
  ExportColumnType t;
  t.json_encoded = true;
  return t;
}

// These types are built by temporal_columns; property_column would refuse them.
bool is_temporal_type(ArrowType t) {
  return t == ArrowType::Date32 || t == ArrowType::Timestamp || t == ArrowType::Time ||
         t == ArrowType::Duration;
}

}  // namespace

// Collects the kinds that occur under a key in one pass over the rows, then decides from the
// flags. A key with nothing but nulls sets no flag and becomes a plain text column of nulls.
ColumnTypeMap infer_column_types(const std::vector<json::Value>& rows,
                                 const std::vector<std::string>& keys,
                                 const TemporalValues& temporal) {
  ColumnTypeMap map;
  for (const auto& key : keys) {
    bool boolean = false, integer = false, floating = false, string = false, complex = false;
    // The temporal kind of the values, if they have one, and whether they
    // have several.
    std::string_view kind;
    bool kinds_differ = false;
    // Unsigned integers that a signed 64-bit cell cannot hold go to JSON
    // text rather than being written as 0.
    bool beyond_int64 = false;
    for (const auto& row : rows) {
      const json::Value* v = member(row, key);
      if (!v) continue;
      switch (v->kind()) {
        case json::Kind::Null:
          break;
        case json::Kind::Bool:
          boolean = true;
          break;
        case json::Kind::U64:
          integer = true;
          beyond_int64 |= v->as_u64() > static_cast<uint64_t>(INT64_MAX);
          break;
        case json::Kind::I64:
          integer = true;
          break;
        case json::Kind::F64:
          floating = true;
          break;
        case json::Kind::String:
          string = true;
          break;
        case json::Kind::Object:
          if (std::string_view k = temporal_kind(*v); !k.empty()) {
            // Stays set once two kinds have met, even though `kind` moves on to the latest: date,
            // time, date still counts as differing.
            kinds_differ |= !kind.empty() && k != kind;
            kind = k;
            break;
          }
          complex = true;
          break;
        default:
          complex = true;
          break;
      }
    }
    // All temporal kinds count as one here, and kinds_differ tells them apart. Integers and floats
    // count as two, so 1 and 2.5 under one key make JSON text, not Float64.
    int kinds = boolean + integer + floating + string + !kind.empty();
    ExportColumnType t;
    if (!kind.empty() && kinds == 1 && !complex && !kinds_differ) {
      // Looking like one temporal kind is not enough: if temporal_column finds no exact cell type,
      // the key falls back to JSON text.
      map[key] = temporal_column(rows, key, temporal).value_or(json_column());
      continue;
    }
    // Temporal values here are of several kinds or beside other values.
    if (complex || kinds >= 2 || beyond_int64 || !kind.empty())
      t = json_column();
    else if (floating)
      t.data_type = ArrowType::Float64;
    else if (integer)
      t.data_type = ArrowType::Int64;
    else if (boolean)
      t.data_type = ArrowType::Boolean;
    // A key of strings alone meets none of the branches and keeps the default, text without the
    // JSON mark.
    map[key] = t;
  }
  return map;
}

// Fields and columns are filled in step, so that field i describes column i; whoever adds a column
// must push to both. Types are looked up and not inferred again, so `types` has to cover every
// key.
Result<RecordBatch, std::string> build_export_batch(const std::vector<json::Value>& rows,
                                                    const std::vector<std::string>& keys,
                                                    const ColumnTypeMap& types, bool is_edges,
                                                    const TemporalValues& temporal) {
  RecordBatch batch;
  batch.num_rows = static_cast<int64_t>(rows.size());
  if (is_edges) {
    batch.fields.push_back(plain_field("_from", ArrowType::Int64, false));
    batch.columns.push_back(id_column(rows, "_from"));
    batch.fields.push_back(plain_field("_to", ArrowType::Int64, false));
    batch.columns.push_back(id_column(rows, "_to"));
    batch.fields.push_back(plain_field("_type", ArrowType::Utf8, false));
    batch.columns.push_back(type_column(rows));
  } else {
    batch.fields.push_back(plain_field("_id", ArrowType::Int64, false));
    batch.columns.push_back(id_column(rows, "_id"));
    // The item field must be in place before labels_column copies the type, and the field is moved
    // into the batch only after that.
    Field labels = plain_field("_labels", ArrowType::List, true);
    labels.type.item = std::make_shared<Field>(plain_field("item", ArrowType::Utf8, true));
    batch.columns.push_back(labels_column(rows, labels.type));
    batch.fields.push_back(std::move(labels));
  }
  for (const auto& key : keys) {
    // Asked once per key, so a cancelled export stops between columns.
    DADAVID_TRY(check_cancelled());
    auto it = types.find(key);
    if (it == types.end()) return err("missing type for column " + key);
    const ExportColumnType& t = it->second;
    Field f = plain_field(key, t.data_type, true);
    if (is_temporal_type(t.data_type)) {
      Array a, zones;
      temporal_columns(rows, key, t, temporal, a, zones);
      // Taken from the finished array, since plain_field set the id alone and the unit and zone
      // would be missing.
      f.type = a.type;
      if (t.data_type == ArrowType::Time && t.utc && !t.zones_column)
        f.metadata.emplace_back(std::string(kZoneKey), t.zone);
      batch.fields.push_back(std::move(f));
      batch.columns.push_back(std::move(a));
      if (t.zones_column) {
        // Chosen after the key's own field was pushed, so that name and those of earlier zones
        // columns count as taken. The metadata ties the column to its key, as the name may carry a
        // number.
        Field z = plain_field(zones_column_name(key, keys, batch.fields), ArrowType::Utf8, true);
        z.metadata.emplace_back(std::string(kZonesOfKey), key);
        batch.fields.push_back(std::move(z));
        batch.columns.push_back(std::move(zones));
      }
      continue;
    }
    // The mark tells JSON text from a plain string with the same characters, such as "[1]".
    if (t.data_type == ArrowType::Utf8 && t.json_encoded)
      f.metadata.emplace_back(std::string(kJsonMarkerKey), std::string(kJsonMarkerValue));
    Array a;
    DADAVID_TRY(property_column(rows, key, t, is_edges, temporal, a));
    batch.fields.push_back(std::move(f));
    batch.columns.push_back(std::move(a));
  }
  return batch;
}

}  // namespace dadavid::parquet
