// Reading the maps given to the temporal constructors: dates from calendar
// components ({year: 2015, week: 30}) or as overrides of a base date, times
// of day with their zone text from components, a text or a temporal value,
// and date-times from "datetime", "date" and "time" entries plus
// components, moved to another zone when one is named.
//
// A component counts only as an integer within the signed 64-bit range (a
// float, even 7.0, counts as absent); "timezone" and "offset" only as texts.
// Zone texts are handed on to the builders uninterpreted, except where a
// value moves between zones.
//
// Not here: building the value maps (temporal_value.h) and the argument
// kinds of the constructors (constructors.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cypher/temporal/civil.h"
#include "cypher/temporal/zones.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

// Tries, in order: year+month+day, year+ordinalDay (or dayOfYear),
// year+week (+dayOfWeek), year+quarter (+dayOfQuarter), year (+month,
// +day); without a year "date() map must include at least 'year'".
Result<Date, std::string> date_from_map(const Value& map);
// The first rule that applies: week (+year, +dayOfWeek), quarter (+year,
// +dayOfQuarter), ordinalDay (+year), else year, month and day each from the
// map or the base.
Result<Date, std::string> apply_date_overrides(const Date& base, const Value& map);
// The date() map form: a temporal value read directly; a "date" entry (text
// or temporal value) with the map's overrides; else `date_from_map`.
Result<Date, std::string> date_map_form(const Value& map);

// hour, minute, second, and millisecond, microsecond and nanosecond
// combined; "InvalidArgumentValue: time component out of range: ..." when
// they form no time.
Result<TimeOfDay, std::string> time_from_components(const Value& map);
// Replaces the parts of `base` the map gives; a result that is no valid
// time leaves `base` unchanged.
TimeOfDay apply_time_overrides(const TimeOfDay& base, const Value& map);
// "timezone" when it is a text, else "offset" when it is a text.
std::optional<std::string> zone_text_from_map(const Value& map);
// "InvalidArgumentValue: <key> component out of range: <value>" when the key
// is an integer outside 0..bound-1.
Result<void, std::string> check_component_range(const Value& map, std::string_view key,
                                                int64_t bound);

struct TimeWithZone {
  TimeOfDay time;
  std::optional<std::string> zone;
};
Result<TimeWithZone, std::string> time_from_map(const Value& map);

struct DateTimeWithZone {
  DateTime wall;
  std::optional<std::string> zone;
  // Set when the map moved the value to another zone: that zone resolved at
  // the value's instant, so that the builder keeps the instant even where
  // the new wall clock falls in a repeated hour.
  std::optional<ResolvedZone> resolved;
};
Result<DateTimeWithZone, std::string> datetime_from_map(const Value& map);

}  // namespace dadavid::cypher::temporal
