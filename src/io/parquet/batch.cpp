// Field metadata lookups of the record batch (see batch.h).
#include "io/parquet/batch.h"

namespace dadavid::parquet {

bool holds_ints(ArrowType t) {
  switch (t) {
    case ArrowType::Boolean:
    case ArrowType::Int8:
    case ArrowType::Int16:
    case ArrowType::Int32:
    case ArrowType::Int64:
    case ArrowType::UInt8:
    case ArrowType::UInt16:
    case ArrowType::UInt32:
    case ArrowType::UInt64:
      return true;
    default:
      return false;
  }
}

bool holds_doubles(ArrowType t) {
  return t == ArrowType::Float32 || t == ArrowType::Float64;
}

bool is_narrow_unsigned(ArrowType t) {
  return t == ArrowType::UInt8 || t == ArrowType::UInt16 || t == ArrowType::UInt32;
}

const std::string* find_metadata(const Field& f, std::string_view key) {
  for (const auto& [k, v] : f.metadata)
    if (k == key) return &v;
  return nullptr;
}

bool has_json_marker(const Field& f) {
  const std::string* v = find_metadata(f, kJsonMarkerKey);
  return v && *v == kJsonMarkerValue;
}

}  // namespace dadavid::parquet
