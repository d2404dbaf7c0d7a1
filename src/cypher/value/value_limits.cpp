// The messages of the single-value limits.
#include "cypher/value/value_limits.h"

namespace dadavid::cypher {

// Each message takes its number from the same constant that value_over_limit tests, so text and
// check cannot drift apart.
std::string string_limit_message() {
  return "value too large: a string may hold at most " + std::to_string(kMaxStringBytes) + " bytes";
}

std::string list_limit_message() {
  return "value too large: a list may hold at most " + std::to_string(kMaxListElements) +
         " elements";
}

std::string map_limit_message() {
  return "value too large: a map may hold at most " + std::to_string(kMaxMapEntries) + " entries";
}

// The limits are inclusive: a list of 16777216 elements passes and one more element gives the
// message. Strings are measured in bytes, not characters.
std::optional<std::string> value_over_limit(const json::Value& v) {
  if (v.is_string() && v.as_string().size() > kMaxStringBytes) return string_limit_message();
  if (v.is_array() && v.as_array().size() > kMaxListElements) return list_limit_message();
  if (v.is_object() && v.as_object().size() > kMaxMapEntries) return map_limit_message();
  return std::nullopt;
}

}  // namespace dadavid::cypher
