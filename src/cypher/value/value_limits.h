// The largest single value a statement may make: a string of 256 MiB, a
// list of 16777216 elements, a map of 16777216 entries. Without a bound, a
// string doubled in a loop or a collect() over a huge input grows until the
// process runs out of address space; with it the statement fails, naming
// the limit, long before. The builders of long values (concatenation,
// replace, split, collect) check before they build; every function result
// is checked after.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "json/value.h"

namespace dadavid::cypher {

inline constexpr size_t kMaxStringBytes = size_t{256} << 20;
inline constexpr size_t kMaxListElements = size_t{16} << 20;
inline constexpr size_t kMaxMapEntries = size_t{16} << 20;

// "a string may hold at most 268435456 bytes" and its siblings, as the
// error of the statement that would pass the limit.
std::string string_limit_message();
std::string list_limit_message();
std::string map_limit_message();

// The message for a value past its limit; none for a value within it. Looks
// at the value's own size only: the elements of a list were checked when
// they were made.
std::optional<std::string> value_over_limit(const json::Value& v);

}  // namespace dadavid::cypher
