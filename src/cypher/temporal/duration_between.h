// duration.between(), duration.inMonths(), duration.inDays() and
// duration.inSeconds(): the Duration from one temporal value to another,
// positive when `to` is later. The operands may be of different kinds: a
// value without a zone takes its offset from the other one's zone, a Date
// counts as midnight, and a time of day is compared with a time of day only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cypher/temporal/civil.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

// `name` is the lower-cased function name: "duration.inmonths",
// "duration.indays", "duration.inseconds"; anything else is
// duration.between. A null operand gives null, operands that are not maps
// PT0S; the only error is
// the overflow of an offset that moves a wall clock out of the supported
// years.
Result<Value, std::string> duration_between(const Value& from, const Value& to,
                                            std::string_view name);

struct CalendarDifference {
  int64_t months = 0;
  int64_t days = 0;
  int64_t seconds = 0;
  int64_t nanos = 0;
};
// Whole months, then days, then the time of day from `a` to `b`, each with
// the sign of the difference. Day numbers are 128-bit so that dates beyond
// the supported years (read as raw numbers) work too.
struct WallInstant {
  i128 day;       // day number
  int64_t nanos;  // of the day, a leap second included
};
CalendarDifference calendar_difference(const WallInstant& a, const WallInstant& b);

// True when the value is a Date, DateTime or LocalDateTime whose date fields
// are no date of the supported years.
bool date_fields_invalid(const Value& v);

// A DateTime or Time is zoned, at its "offsetSeconds" (0 when absent or no
// integer); every other value is not.
struct StoredOffset {
  bool zoned = false;
  int64_t offset = 0;
};
StoredOffset stored_offset_of(const Value& v);

}  // namespace dadavid::cypher::temporal
