// Cell to value conversion (see cell_value.h).
#include "io/parquet/cell_value.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "io/parquet/decimal_value.h"
#include "io/parquet/temporal_json.h"
#include "json/reader.h"
#include "json/value_depth.h"

namespace dadavid::parquet {

namespace {

// Turns cells of columnar arrays into JSON values, and batch rows into objects.
// `arrow_cell_to_value` picks the conversion by type and calls itself for the contents of lists,
// maps and structs, while temporal cells become plain counts that `temporal_` makes into values. A
// failure yields null and sets the shared `error_`, which nothing here clears, so one `CellValues`
// keeps failing rows after its first bad cell. `zone_columns` has to run over a batch's fields
// first, because `batch_row` and `batch_cell` index its result by column.
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// The Julian day of 1970-01-01, where the legacy timestamps count from.
constexpr int64_t kJulianEpochDay = 2'440'588;

// The view points into `a.bytes`, so it must not outlive the array or a change to it. Slot `i`
// ends where slot `i + 1` starts, hence the one extra offset.
std::string_view bytes_at(const Array& a, int64_t i) {
  int64_t b = a.offsets[i], e = a.offsets[i + 1];
  return std::string_view(a.bytes).substr(b, e - b);
}

// JSON has no NaN or infinity; they become null without setting an error.
json::Value finite(double d) {
  return std::isfinite(d) ? json::Value(d) : json::Value();
}

int64_t units_per_second(TimeUnit u) {
  switch (u) {
    case TimeUnit::Second:
      return 1;
    case TimeUnit::Milli:
      return 1'000;
    case TimeUnit::Micro:
      return 1'000'000;
    case TimeUnit::Nano:
      return kNanosPerSecond;
  }
  return 1;
}

// A count of units as whole seconds (rounded down) and nanoseconds.
std::pair<int64_t, int64_t> split_units(int64_t v, TimeUnit u) {
  int64_t per = units_per_second(u);
  int64_t seconds = v / per, rest = v % per;
  // Division truncates toward zero, so a negative count needs moving down one second to keep the
  // nanoseconds non-negative: -1 ms gives 0 and -1, then second -1 and 999,000,000 ns.
  if (rest < 0) {
    --seconds;
    rest += per;
  }
  return {seconds, rest * (kNanosPerSecond / per)};
}

std::string uuid_text(std::string_view b) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t k = 0; k < b.size(); ++k) {
    // Dashes before these bytes give the 8-4-4-4-12 grouping, 36 characters for 16 bytes.
    if (k == 4 || k == 6 || k == 8 || k == 10) out.push_back('-');
    auto byte = static_cast<uint8_t>(b[k]);
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 15]);
  }
  return out;
}

}  // namespace

json::Value CellValues::fail(std::string message) {
  // Later failures, often a consequence of the first, do not replace it. `failed()` tests this
  // text, so a message must not be empty.
  if (error_.empty()) error_ = std::move(message);
  return {};
}

json::Value CellValues::made(Result<json::Value, std::string> v) {
  if (!v.ok()) return fail(std::move(v).error());
  return std::move(v).value();
}

json::Value CellValues::timestamp(const Array& a, int64_t i, std::string_view zone) {
  if (!a.type.int96) {
    auto [seconds, nanos] = split_units(a.ints[i], a.type.unit);
    return made(temporal_.timestamp(seconds, nanos, a.type.utc, zone));
  }
  // Eight bytes of nanoseconds within the day, then four of the Julian day.
  std::string_view b = bytes_at(a, i);
  int64_t nanos_of_day;
  int32_t julian;
  // The cell may start at an unaligned address, so its parts are copied out rather than read
  // through a cast pointer. It must hold all 12 bytes.
  std::memcpy(&nanos_of_day, b.data(), 8);
  std::memcpy(&julian, b.data() + 8, 4);
  if (nanos_of_day < 0 || nanos_of_day >= kSecondsPerDay * kNanosPerSecond)
    return fail("an INT96 timestamp's time of day lies beyond one day");
  // The epoch constant is 64-bit, which keeps the product from overflowing 32 bits. Julian day
  // 2,440,589 with 1,500,000,000 ns gives second 86,401, and the next line passes on the remaining
  // 500,000,000 ns.
  int64_t seconds = (julian - kJulianEpochDay) * kSecondsPerDay + nanos_of_day / kNanosPerSecond;
  return made(temporal_.timestamp(seconds, nanos_of_day % kNanosPerSecond, a.type.utc, zone));
}

json::Value CellValues::time_of_day(const Array& a, int64_t i, std::string_view zone) {
  int64_t v = a.ints[i];
  // Exactly 24:00 is refused too: in milliseconds the last valid value is 86,399,999. Checking
  // first also keeps the multiplication to nanoseconds below within 64 bits.
  if (v < 0 || v >= kSecondsPerDay * units_per_second(a.type.unit))
    return fail("a time of day beyond one day");
  return made(temporal_.time_of_day(v * (kNanosPerSecond / units_per_second(a.type.unit)),
                                    a.type.utc, zone));
}

// The cell's own zone takes the place of `a.type.zone`; for types other than Timestamp and Time it
// is ignored.
json::Value CellValues::zoned_cell_value(const Array& a, int64_t i, std::string_view zone) {
  if (i < 0 || i >= a.length || !a.is_valid(i)) return {};
  if (a.type.id == ArrowType::Timestamp) return timestamp(a, i, zone);
  if (a.type.id == ArrowType::Time) return time_of_day(a, i, zone);
  return arrow_cell_to_value(a, i);
}

json::Value CellValues::decimal(const Array& a, int64_t i) {
  auto text = a.type.in_bytes ? decimal_text(bytes_at(a, i), a.type.precision, a.type.scale)
                              : decimal_text(a.ints[i], a.type.precision, a.type.scale);
  if (!text)
    return fail("a decimal wider than its precision of " + std::to_string(a.type.precision) +
                " digits");
  return decimal_value(*text);
}

// A map's entries as an object: text keys as they are, integer keys as
// their decimal text; of two entries with one key the later wins.
json::Value CellValues::map(const Array& a, int64_t i) {
  // The offsets count entries, and the child struct holds keys and values as two parallel arrays,
  // so one index `k` serves both.
  const Array& entries = *a.child;
  const Array& keys = entries.children[0];
  const Array& values = entries.children[1];
  json::Members members;
  for (int64_t k = a.offsets[i]; k < a.offsets[i + 1]; ++k) {
    // If converting the key has already failed, `fail` below keeps that first message.
    json::Value key = arrow_cell_to_value(keys, k);
    std::string text;
    if (key.is_string())
      text = key.as_string();
    else if (key.is_u64())
      text = std::to_string(key.as_u64());
    else if (key.is_i64())
      text = std::to_string(key.as_i64());
    else
      return fail("a map key is null");
    members.push_back({std::move(text), arrow_cell_to_value(values, k)});
  }
  return json::Value::object(std::move(members));
}

// A struct has no offsets: row `i` of the parent is row `i` of every child. Names come from the
// type and values from the arrays, so both lists must be in the same order.
json::Value CellValues::object(const Array& a, int64_t i) {
  json::Members members;
  members.reserve(a.children.size());
  for (size_t c = 0; c < a.children.size(); ++c)
    members.push_back({a.type.children[c].name, arrow_cell_to_value(a.children[c], i)});
  return json::Value::object(std::move(members));
}

json::Value CellValues::arrow_cell_to_value(const Array& a, int64_t i) {
  // This must precede any buffer access. An index out of range reads as null, like a null slot,
  // and sets no error.
  if (i < 0 || i >= a.length || !a.is_valid(i)) return {};
  switch (a.type.id) {
    case ArrowType::Boolean:
      return json::Value(a.ints[i] != 0);
    case ArrowType::Int8:
    case ArrowType::Int16:
    case ArrowType::Int32:
    case ArrowType::Int64:
      return json::Value(static_cast<long long>(a.ints[i]));
    case ArrowType::UInt8:
    case ArrowType::UInt16:
    case ArrowType::UInt32:
    case ArrowType::UInt64:
      // Unsigned values sit in signed 64-bit slots, and the cast recovers the upper half of
      // UInt64: a stored -1 is 18446744073709551615. Narrower types must therefore already be
      // zero-extended in `ints`.
      return json::Value(static_cast<unsigned long long>(static_cast<uint64_t>(a.ints[i])));
    case ArrowType::Float16:
    case ArrowType::Float32:
    case ArrowType::Float64:
      return finite(a.doubles[i]);
    case ArrowType::Utf8:
    case ArrowType::LargeUtf8:
      return json::Value(bytes_at(a, i));
    case ArrowType::Date32:
      return made(temporal_.date(a.ints[i]));
    case ArrowType::Timestamp:
      return timestamp(a, i, a.type.zone);
    case ArrowType::Time:
      return time_of_day(a, i, a.type.zone);
    case ArrowType::Duration: {
      // Negative durations split the same way: -1,500 ms becomes -2 seconds and 500,000,000 ns.
      auto [seconds, nanos] = split_units(a.ints[i], a.type.unit);
      return made(temporal_.duration(seconds, nanos));
    }
    case ArrowType::Decimal:
      return decimal(a, i);
    case ArrowType::Uuid:
      return json::Value(uuid_text(bytes_at(a, i)));
    case ArrowType::List:
    case ArrowType::LargeList: {
      json::Items items;
      // Without a child array there are no elements to read, so the cell becomes an empty array,
      // not null.
      if (!a.child) return json::Value::array(std::move(items));
      int64_t b = a.offsets[i], e = a.offsets[i + 1];
      items.reserve(static_cast<size_t>(e - b));
      for (int64_t k = b; k < e; ++k) items.push_back(arrow_cell_to_value(*a.child, k));
      return json::Value::array(std::move(items));
    }
    case ArrowType::Map:
      return map(a, i);
    case ArrowType::Struct:
      return object(a, i);
    // Null and Other end here as null, with no error set.
    default:
      return {};
  }
}

json::Value CellValues::json_column_value(const Array& a, int64_t i) {
  if (i < 0 || i >= a.length || !a.is_valid(i)) return {};
  // The marker is only metadata and may sit on a field of another type, which is then converted by
  // that type.
  if (a.type.id != ArrowType::Utf8 && a.type.id != ArrowType::LargeUtf8)
    return arrow_cell_to_value(a, i);
  std::string_view text = bytes_at(a, i);
  // The cell's value sits inside the row's property map.
  auto parsed = json::read_json(text, {.max_depth = json::kMaxValueDepth - 1});
  if (parsed.ok()) {
    // When nothing comes back from the restoring step, the parsed value is used as it is.
    if (auto whole = restore_temporal_values(parsed.value(), temporal_)) return *std::move(whole);
    return std::move(parsed).value();
  }
  // Only excessive depth is an error; text that fails to parse for another reason is returned
  // below as a plain string.
  if (parsed.error().too_deep)
    return fail("value nested too deep: " + json::value_depth_limit_text());
  return json::Value(text);
}

// With a timestamp field "at" followed by a text field whose metadata names "at", the result is
// {1, -2}: column 0 takes its zones from column 1, and column 1 is hidden from rows.
std::vector<int> zone_columns(const std::vector<Field>& fields) {
  std::vector<int> zones(fields.size(), -1);
  for (size_t z = 0; z < fields.size(); ++z) {
    const std::string* of = find_metadata(fields[z], kZonesOfKey);
    if (!of || fields[z].type.id != ArrowType::Utf8) continue;
    for (size_t c = 0; c < fields.size(); ++c) {
      ArrowType t = fields[c].type.id;
      // The -1 test lets the first zone field claim a column. A later one naming the same column
      // finds no match and stays an ordinary text column.
      if (c != z && fields[c].name == *of && zones[c] == -1 &&
          (t == ArrowType::Timestamp || t == ArrowType::Time)) {
        zones[c] = static_cast<int>(z);
        zones[z] = kZoneField;
        break;
      }
    }
  }
  return zones;
}

json::Value batch_cell(const RecordBatch& batch, const std::vector<int>& zones, size_t c, int64_t i,
                       CellValues& cells) {
  const Array& a = batch.columns[c];
  // A zone column takes precedence over a JSON marker on the same field.
  if (zones[c] >= 0) {
    const Array& z = batch.columns[zones[c]];
    // A null zone cell passes an empty zone, not the one in the column's type. The zone array is
    // read before `zoned_cell_value` checks the range, so `i` must be a row of the batch.
    return cells.zoned_cell_value(a, i, z.is_valid(i) ? bytes_at(z, i) : std::string_view());
  }
  return has_json_marker(batch.fields[c]) ? cells.json_column_value(a, i)
                                          : cells.arrow_cell_to_value(a, i);
}

Result<json::Value, std::string> batch_row(const RecordBatch& batch, const std::vector<int>& zones,
                                           int64_t i, CellValues& cells) {
  json::Members members;
  members.reserve(batch.fields.size());
  for (size_t c = 0; c < batch.fields.size(); ++c) {
    if (zones[c] == kZoneField) continue;
    json::Value v = batch_cell(batch, zones, c, i, cells);
    // Checking after each cell lets the message name the column that failed, and drops the partly
    // built row.
    if (cells.failed()) return err("column '" + batch.fields[c].name + "': " + cells.error());
    members.push_back({batch.fields[c].name, std::move(v)});
  }
  return json::Value::object(std::move(members));
}

}  // namespace dadavid::parquet
