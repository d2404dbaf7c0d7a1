// Temporal values as query values: ordinary maps that hold the value's
// components under fixed keys plus "__type__" (the kind), "__str__" (the
// display text) and "__sort_key__" (a text whose byte order is the order of
// values of one kind and whose equality is their equality). Being plain
// maps, they are stored as properties, returned as JSON objects and read
// component by component with property access.
//
// The builders here are the only place these maps are made; the readers
// turn a map back into calendar values, reading a missing or non-integer
// component as 0.
//
// Kind and component keys:
//   Date           year month day quarter dayOfWeek weekDay dayOfQuarter
//                  dayOfYear ordinalDay week weekYear epochDays
//   LocalTime      hour minute second millisecond microsecond nanosecond
//   Time           LocalTime keys + timezone offset offsetMinutes offsetSeconds
//   LocalDateTime  Date keys without epochDays, LocalTime keys, epochSeconds
//                  epochMillis
//   DateTime       LocalDateTime keys + timezone offset offsetMinutes
//                  offsetSeconds
//   Duration       years quarters months weeks days hours minutes seconds
//                  milliseconds microseconds nanoseconds quartersOfYear
//                  monthsOfYear monthsOfQuarter daysOfWeek hoursOfDay
//                  minutesOfHour secondsOfMinute millisecondsOfSecond
//                  microsecondsOfSecond nanosecondsOfSecond
//
// Not here: parsing (text_parse.h), component maps of the constructors
// (component_maps.h), arithmetic (arithmetic.h).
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

enum class TemporalKind : uint8_t { Date, Time, LocalTime, DateTime, LocalDateTime, Duration };

// "Date", "Time", "LocalTime", "DateTime", "LocalDateTime", "Duration".
std::string_view kind_name(TemporalKind kind);
// The kind of a temporal value (a map whose "__type__" is one of the six
// texts); none for anything else.
std::optional<TemporalKind> temporal_kind_of(const Value& v);
// True for the five kinds other than Duration.
bool is_instant_kind(std::string_view type);
// Date, DateTime and LocalDateTime.
bool is_date_bearing(TemporalKind kind);

// --- builders

// `components` (a map) with "__type__", "__str__" and "__sort_key__" set.
Value temporal_map(std::string_view kind, Value components, std::string_view display,
                   std::string_view sort_key);
Value make_date_value(const Date& date);
// kind is Time or LocalTime. A Time without zone text is at "Z"; a zone text
// whose part before any "[" is an offset is normalised (+0100 becomes
// +01:00, a bracketed name is dropped); any other zone text stays as the
// offset text, at offset 0. Zone names are not looked up for times.
Value make_time_value(const TimeOfDay& time, std::optional<std::string_view> zone_text,
                      TemporalKind kind);
// kind is DateTime or LocalDateTime. A DateTime without zone text is at "Z";
// the zone is resolved at the wall clock. Fails (math error) when the
// instant leaves the supported years.
Result<Value, std::string> make_datetime_value(const DateTime& wall,
                                               std::optional<std::string_view> zone_text,
                                               TemporalKind kind);
// A DateTime at an already resolved zone, for moves between zones that must
// keep the instant even in a repeated hour.
Result<Value, std::string> make_datetime_value_resolved(const DateTime& wall,
                                                        const ResolvedZone& zone);
// Nanoseconds may lie outside 0..999,999,999 and are folded into the
// seconds exactly (a total beyond the 64-bit seconds saturates).
Value make_duration_value(int64_t months, int64_t days, int64_t seconds, int64_t nanos);

// The math errors of a date-time whose instant, and of a date moved by days
// that, leaves the supported years.
std::string datetime_overflow_message();
std::string date_overflow_message();

// --- readers

struct DurationFields {
  int64_t months = 0;
  int64_t days = 0;
  int64_t seconds = 0;
  int64_t nanos = 0;
};
// From "months", "days", "seconds" and "nanosecondsOfSecond".
DurationFields duration_from_value(const Value& map);
// From "year", "month", "day"; "invalid date fields: Y-M-D" when they are
// no date of the supported years.
Result<Date, std::string> date_from_fields(const Value& map);
// From "hour", "minute", "second" and a fraction ("nanosecond" alone when
// the map has "__type__", else millisecond, microsecond and nanosecond
// combined); midnight when they form no valid time.
TimeOfDay time_from_fields(const Value& map);
Result<DateTime, std::string> datetime_from_fields(const Value& map);

}  // namespace dadavid::cypher::temporal
