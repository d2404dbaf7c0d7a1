// Field metadata lookups of the record batch (see batch.h).
#include "io/parquet/batch.h"

namespace dadavid::parquet {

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
