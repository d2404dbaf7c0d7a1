/*
 * Typed lookups in a value map that report a missing key and a value of the wrong type alike, as
 * none.
 */
#include "cypher/temporal/map_fields.h"

#include <limits>

namespace dadavid::cypher::temporal {

std::optional<int64_t> integer_field(const Value& map, std::string_view key) {
  const Value* v = map.find(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_i64()) return v->as_i64();
  // Unsigned values up to 2^63 - 1 convert without change; larger ones are treated as absent.
  if (v->is_u64() && v->as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v->as_u64());
  return std::nullopt;
}

std::optional<std::string_view> text_field(const Value& map, std::string_view key) {
  const Value* v = map.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace dadavid::cypher::temporal
