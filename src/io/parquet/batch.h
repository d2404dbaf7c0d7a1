// The columnar record batch: fields with their data types and metadata, and
// one array per field. The Parquet writer takes one; the reader yields one
// per row group. Only the data types that files of this system and of the
// usual writers need are kept apart; the rest are `Other`, whose cells read
// as null.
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
  Float32,
  Float64,
  Utf8,
  LargeUtf8,
  List,
  LargeList,
  // Every other type (temporal, binary, decimal, struct, map, dictionary,
  // ...): its cells are null.
  Other,
};

struct Field;

struct DataType {
  ArrowType id = ArrowType::Null;
  // List and LargeList: the item field.
  std::shared_ptr<Field> item;
};

using Metadata = std::vector<std::pair<std::string, std::string>>;

struct Field {
  std::string name;
  DataType type;
  bool nullable = true;
  Metadata metadata;
};

// One column. Slots are dense: a null slot holds zero or an empty range.
struct Array {
  DataType type;
  int64_t length = 0;
  // One byte per slot, 1 = valid; empty when every slot is valid.
  std::vector<uint8_t> validity;
  // Boolean and the integer types (unsigned ones keep their 64 bits).
  std::vector<int64_t> ints;
  // Float32 (widened) and Float64.
  std::vector<double> doubles;
  // Utf8 and List: length + 1 offsets into `bytes` or into `child`.
  std::vector<int64_t> offsets;
  std::string bytes;
  std::unique_ptr<Array> child;

  bool is_valid(int64_t i) const { return validity.empty() || validity[i] != 0; }
};

struct RecordBatch {
  std::vector<Field> fields;
  std::vector<Array> columns;
  int64_t num_rows = 0;
};

// Where an array of the type keeps its values: `ints` (Boolean and the
// integers), `doubles` (the floats), or neither.
bool holds_ints(ArrowType t);
bool holds_doubles(ArrowType t);
// The unsigned types that Parquet stores in INT32 columns, sign-extended.
bool is_narrow_unsigned(ArrowType t);

// A field's metadata value for `key`, or nullptr.
const std::string* find_metadata(const Field& f, std::string_view key);

// The key and value that mark a text column whose cells hold JSON text.
inline constexpr std::string_view kJsonMarkerKey = "dadavid:json";
inline constexpr std::string_view kJsonMarkerValue = "true";

bool has_json_marker(const Field& f);

}  // namespace dadavid::parquet
