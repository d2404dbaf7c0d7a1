// The small pattern matcher behind the date and time forms: a pattern such
// as "%Y-%m-%d" or "%H:%M:%S%.f" is matched against a whole text, numeric
// fields taking as many digits as they can up to their width, white space
// skipped before a numeric field, every other character matched exactly.
// Also the small integer readings of the fixed-position forms.
//
// Fields: %Y and %G (1-4 digits, or any number after an explicit sign),
// %m %d %V %H %M %S (1-2), %j (1-3), %u (1), %.f (an optional "." and
// fraction digits, the first nine kept).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cypher/temporal/civil.h"

namespace dadavid::cypher::temporal {

struct PatternFields {
  std::optional<int64_t> year, week_year, month, day, ordinal, week, weekday;
  std::optional<int64_t> hour, minute, second;
  int64_t nanos = 0;
};

// Whether `text` matches `pattern` as a whole; fills `out`. Only the syntax
// is checked: the caller tests that the fields name a real date or time.
bool match_pattern(std::string_view pattern, std::string_view text, PatternFields& out);

// The everyday date form YYYY-MM-DD read directly, none for anything else;
// the general patterns give the same date for it, only slower.
std::optional<Date> canonical_date(std::string_view s);

// "+"/"-" and digits fitting 32 bits, nothing else.
std::optional<int64_t> read_signed32(std::string_view s);
// An optional "+" and digits fitting 32 bits, nothing else.
std::optional<int64_t> read_unsigned32(std::string_view s);

}  // namespace dadavid::cypher::temporal
