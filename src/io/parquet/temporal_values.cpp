// Recognising temporal values (see temporal_values.h).
#include "io/parquet/temporal_values.h"

namespace dadavid::parquet {

bool is_temporal_kind(std::string_view name) {
  for (std::string_view k : kTemporalKinds)
    if (k == name) return true;
  return false;
}

std::string_view temporal_kind(const json::Value& v) {
  if (!v.is_object()) return {};
  const json::Value* type = v.marker();
  // A map whose marker is missing, is not a string or names no temporal kind counts as an ordinary
  // value: the answer is empty, not an error.
  if (!type || !type->is_string() || !is_temporal_kind(type->as_string())) return {};
  return type->as_string();
}

}  // namespace dadavid::parquet
