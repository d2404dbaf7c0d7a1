// Field metadata lookups of the record batch (see batch.h).
#include "io/parquet/batch.h"

namespace dadavid::parquet {

// Tells which buffer of an array holds a type's values, and looks up field metadata. The `id`
// alone does not settle the buffer: `int96` and `in_bytes` move timestamps and decimals from
// numbers to bytes.
Store store_of(const DataType& t) {
  switch (t.id) {
    case ArrowType::Boolean:
    case ArrowType::Int8:
    case ArrowType::Int16:
    case ArrowType::Int32:
    case ArrowType::Int64:
    case ArrowType::UInt8:
    case ArrowType::UInt16:
    case ArrowType::UInt32:
    case ArrowType::UInt64:
    case ArrowType::Date32:
    case ArrowType::Time:
    case ArrowType::Duration:
      return Store::Ints;
    case ArrowType::Timestamp:
      return t.int96 ? Store::Bytes : Store::Ints;
    case ArrowType::Decimal:
      return t.in_bytes ? Store::Bytes : Store::Ints;
    case ArrowType::Float16:
    case ArrowType::Float32:
    case ArrowType::Float64:
      return Store::Doubles;
    case ArrowType::Utf8:
    case ArrowType::LargeUtf8:
    case ArrowType::Uuid:
      return Store::Bytes;
    default:
      return Store::None;
  }
}

// UInt64 is left out because it does not fit an INT32 column.
bool is_narrow_unsigned(ArrowType t) {
  return t == ArrowType::UInt8 || t == ArrowType::UInt16 || t == ArrowType::UInt32;
}

bool is_list_like(ArrowType t) {
  return t == ArrowType::List || t == ArrowType::LargeList || t == ArrowType::Map;
}

// Of duplicate keys the first wins. The pointer leads into `f.metadata` and lasts only while that
// vector stays unchanged.
const std::string* find_metadata(const Field& f, std::string_view key) {
  for (const auto& [k, v] : f.metadata)
    if (k == key) return &v;
  return nullptr;
}

bool has_json_marker(const Field& f) {
  const std::string* v = find_metadata(f, kJsonMarkerKey);
  // The key alone is not enough: a marker with the value "false" leaves the column plain text.
  return v && *v == kJsonMarkerValue;
}

}  // namespace dadavid::parquet
