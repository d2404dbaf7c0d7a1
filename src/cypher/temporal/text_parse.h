// Reading date, time and date-time texts into calendar values, for the
// temporal constructors and for the text entries of component maps. The
// parsers give plain values (a date, a time of day, a zone text); the value
// maps are built afterwards (temporal_value.h), which also reads the zone
// text. A fraction of a second is cut after nine digits, never rounded.
//
// Accepted dates: 2015, +123, 201507, 2015-07, 2015W30, 2015-W30,
// 2015W302, 2015-W30-2, 2015-202, 2015202, 20150721, 2015-07-21, 2015-7-21
// (surrounding white space trimmed). Times: 10:30:00.5, 10:30:00, 10:30,
// 103000.5, 103000, 1030, 10, and second 60 as a leap second. Zone
// suffixes: Z, +05:30, +0530, +05, [Europe/Paris], and an offset followed
// by a bracketed name.
//
// Not here: zone resolution (zones.h) and the value maps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cypher/temporal/civil.h"

namespace dadavid::cypher::temporal {

// A date of the supported years, or "cannot parse date: '" followed by the
// trimmed text and "'".
Result<Date, std::string> parse_date_string(std::string_view text);

// A time of day (the text is not trimmed and has no zone suffix), or none.
std::optional<TimeOfDay> parse_time_string(std::string_view text);

struct ZoneSplit {
  std::string_view clock;  // the text before the zone suffix
  // "Z", +hh:mm / -hh:mm, a bracketed name alone, or the offset followed by
  // "[name]"; none when the text has no suffix.
  std::optional<std::string> zone;
};
// Splits a time text from its zone suffix; never fails. An offset needs at
// most 18 hours and 59 minutes and is never the text's first byte.
ZoneSplit split_zone_suffix(std::string_view text);

// A time of day from a text with an optional zone suffix (which is dropped),
// or "cannot parse time: '" followed by the whole text and "'".
Result<TimeOfDay, std::string> parse_local_time_text(std::string_view text);

struct DateTimeText {
  DateTime value;
  std::optional<std::string> zone;
};
// date, "T", time with optional zone suffix (or a date alone, at midnight),
// or "cannot parse datetime: '" followed by the whole text and "'".
Result<DateTimeText, std::string> parse_datetime_string(std::string_view text);

// A year-month-day text with any 64-bit year ([+-]digits-month-day) and an
// optional "T" and time, for years the calendar range does not hold.
struct ExtendedDateText {
  int64_t year;
  int month;
  int day;
  std::optional<TimeOfDay> time;
};
std::optional<ExtendedDateText> parse_extended_date_text(std::string_view text);

}  // namespace dadavid::cypher::temporal
