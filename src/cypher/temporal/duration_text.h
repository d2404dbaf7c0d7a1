// The query function duration(): a Duration from an ISO 8601 text
// (P1Y2M3DT4H5M6.5S, P2W, PT90M), from the alternative form
// P0001-02-03T04:05:06.5, or from a map of amounts ({days: 1.5, hours: 2}).
// Fractions cascade into smaller units: a month is 30.436875 days, a day
// 86400 seconds.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

// Null gives null; texts and maps as above; anything else is "duration()
// argument must be a string or map, got " and its compact JSON text.
Result<Value, std::string> fn_duration(const Value& arg);

struct DurationAccumulators {
  double months = 0;
  double days = 0;
  double seconds = 0;
};
// Adds the designator amounts of one segment (the date part, or the time
// part after "T"); unreadable numbers count as 0 and unknown characters are
// skipped, so this never fails.
void parse_duration_designators(std::string_view segment, bool is_time_segment,
                                DurationAccumulators& acc);

}  // namespace dadavid::cypher::temporal
