// Reading the entries of component maps and temporal value maps: integers
// as the temporal readers accept them, and texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

// An integer entry that fits the signed 64-bit range; none when the key is
// absent or holds anything else (a float, even 7.0, a text, a larger
// unsigned integer).
std::optional<int64_t> integer_field(const Value& map, std::string_view key);
// The same with 0 for none.
inline int64_t int_field_or_zero(const Value& map, std::string_view key) {
  return integer_field(map, key).value_or(0);
}
// A text entry; none when absent or not a text.
std::optional<std::string_view> text_field(const Value& map, std::string_view key);
inline bool has_field(const Value& map, std::string_view key) {
  return map.find(key) != nullptr;
}

}  // namespace dadavid::cypher::temporal
