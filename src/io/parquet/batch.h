// The columnar record batch: fields with their data types and metadata, and
// one array per field. The Parquet writer takes one; the reader yields one
// per row group. Only the data types that files of this system and of the
// usual writers need are kept apart; a type the reader has no value for is
// `Other`, which the reader refuses (naming it) before reading any row.
//
// Not here: turning cells into values (cell_value.h), files (reader.h,
// writer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dadavid::parquet {

enum class ArrowType : uint8_t {
  Null,
  Boolean,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Float16,  // widened to a double when read
  Float32,
  Float64,
  Utf8,
  LargeUtf8,
  Date32,     // days since 1970-01-01
  Timestamp,  // `unit`s since the epoch, or the legacy 12-byte values
  Time,       // `unit`s since midnight
  Duration,   // `unit`s
  Decimal,    // the unscaled integer, as a number or big-endian bytes
  Uuid,       // 16 bytes
  List,
  LargeList,
  Struct,  // one child array per child field
  Map,     // a list of entries: a struct of the key and the value
  // A type the reader has no value for (binary, intervals, ...): `name`
  // says which.
  Other,
};

enum class TimeUnit : uint8_t { Second, Milli, Micro, Nano };

struct Field;

struct DataType {
  ArrowType id = ArrowType::Null;
  // List, LargeList and Map: the item field (for a map, the entries).
  std::shared_ptr<Field> item;
  // Struct: the child fields.
  std::vector<Field> children;
  // Timestamp, Time, Duration.
  TimeUnit unit = TimeUnit::Micro;
  // Timestamp and Time: the value is adjusted to UTC (an instant); else a
  // wall clock without zone.
  bool utc = false;
  // Timestamp: the legacy 12-byte values (nanoseconds of the day, Julian
  // day) rather than a count of units.
  bool int96 = false;
  // Timestamp: the zone the writer named (Arrow schema), if any; Time: the
  // offset an export named (`kZoneKey`).
  std::string zone = {};
  // Decimal: the unscaled value is big-endian two's complement bytes
  // rather than a number.
  bool in_bytes = false;
  int32_t precision = 0, scale = 0;
  // Other: the type's name.
  std::string name = {};
};

using Metadata = std::vector<std::pair<std::string, std::string>>;

struct Field {
  std::string name;
  DataType type;
  bool nullable = true;
  Metadata metadata;
};

// Where an array keeps its slots' values: `ints` (Boolean, the integers and
// the temporal and decimal types counted in units), `doubles` (the floats),
// `offsets` into `bytes` (texts, byte-valued decimals and timestamps,
// UUIDs), or nowhere (Null, nested types, Other).
enum class Store : uint8_t { None, Ints, Doubles, Bytes };
Store store_of(const DataType& t);

// One column. Slots are dense: a null slot holds zero or an empty range.
struct Array {
  DataType type;
  int64_t length = 0;
  // One byte per slot, 1 = valid; empty when every slot is valid.
  std::vector<uint8_t> validity;
  std::vector<int64_t> ints;
  std::vector<double> doubles;
  // Byte-valued types, List, LargeList and Map: length + 1 offsets into
  // `bytes` or into `child`.
  std::vector<int64_t> offsets;
  std::string bytes;
  std::unique_ptr<Array> child;
  // Struct: one array per child field, each of `length` slots.
  std::vector<Array> children;

  bool is_valid(int64_t i) const { return validity.empty() || validity[i] != 0; }
};

struct RecordBatch {
  std::vector<Field> fields;
  std::vector<Array> columns;
  int64_t num_rows = 0;
};

// The unsigned types that Parquet stores in INT32 columns, sign-extended.
bool is_narrow_unsigned(ArrowType t);
// List, LargeList and Map: arrays of offsets into `child`.
bool is_list_like(ArrowType t);

// A field's metadata value for `key`, or nullptr.
const std::string* find_metadata(const Field& f, std::string_view key);

// The key and value that mark a text column whose cells hold JSON text.
inline constexpr std::string_view kJsonMarkerKey = "dadavid:json";
inline constexpr std::string_view kJsonMarkerValue = "true";

bool has_json_marker(const Field& f);

// The metadata keys of temporal columns an export writes. A time column of
// one offset names it under `kZoneKey` (a timestamp column names its zone
// in its type). A text column under `kZonesOfKey` holds, cell by cell, the
// zones of the timestamp or time column it names, whose values have
// several.
inline constexpr std::string_view kZoneKey = "dadavid:zone";
inline constexpr std::string_view kZonesOfKey = "dadavid:zones_of";

}  // namespace dadavid::parquet
