// The clock functions (date(), datetime.statement(), localtime.realtime()
// and the other forms without a text or map) and the conversion of Unix
// epoch counts into DateTimes.
//
// Every clock reading of one query sees the same instant: the caller passes
// the query's instant (fixed once per statement by the statement driver);
// only without one is the system clock read. Clock values are always in
// UTC: the machine's local time zone is never consulted.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cypher/temporal/civil.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// The system clock's current UTC time.
Instant system_now();
// UTC wall clock of an instant.
DateTime utc_wall_clock(Instant instant);

// The kind is the part of the lower-cased `name` before its first "."
// ("datetime.statement" gives datetime): "date", "time" (at "Z"),
// "localtime", "datetime" (at "Z") or "localdatetime"; any other kind gives
// null. The moment is `query_instant`, or the system clock without one.
Result<Value, std::string> temporal_now(std::string_view name,
                                        std::optional<Instant> query_instant);

// The UTC wall clock `seconds` (+ `nanos`) after the epoch; none outside the
// supported years, for nanoseconds outside 0..1,999,999,999, or for one
// second or more of nanoseconds outside the last second of a minute (only
// a leap second may hold them).
std::optional<DateTime> datetime_from_epoch(int64_t seconds, int64_t nanos);

// datetime.fromepoch(seconds, nanoseconds): null for a null argument;
// "datetime.fromepoch() seconds must be an integer", "...nanoseconds must
// be an integer", "datetime.fromepoch() timestamp out of range".
Result<Value, std::string> fn_datetime_fromepoch(const Value& seconds, const Value& nanoseconds);
// datetime.fromepochmillis(milliseconds): null for null;
// "datetime.fromepochmillis() argument must be an integer",
// "datetime.fromepochmillis() timestamp out of range".
Result<Value, std::string> fn_datetime_fromepochmillis(const Value& milliseconds);

}  // namespace dadavid::cypher::temporal
