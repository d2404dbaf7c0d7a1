// date.truncate(), time.truncate(), localtime.truncate(),
// datetime.truncate() and localdatetime.truncate(): a temporal value cut
// down to a unit (millennium, century, decade, year, weekyear, quarter,
// month, week, day, hour, minute, second, millisecond, microsecond,
// nanosecond), then given component overrides.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cypher/temporal/civil.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

// `name` is the lower-cased function name and picks the result kind;
// `unit` must be a text (else "<name>() unit must be a string"), compared
// without ASCII case. A null value gives null; a value that is no temporal
// instant (a number, a Duration, a node) comes back unchanged. `overrides`
// is absent when the call gave no third argument.
Result<Value, std::string> truncate_temporal(std::string_view name, const Value& unit,
                                             const Value& value,
                                             const std::optional<Value>& overrides);

// The time of day cut to a unit of a day or less; larger and unknown units
// give midnight. A leap second stays one under "millisecond" and
// "microsecond".
TimeOfDay truncate_time_of_day(const TimeOfDay& t, std::string_view unit);

// The integer "dayOfWeek" of the overrides, when there is one.
struct WeekDayOverride {
  bool found = false;
  int64_t day_of_week = 0;
};
WeekDayOverride week_day_override(const Value& overrides);

}  // namespace dadavid::cypher::temporal
