// Zone texts of Time and DateTime values: offsets such as "Z", +01:00 or
// -05:30:15, zone names of the compiled-in database ("Europe/Paris"), and an
// offset followed by a bracketed name. Reads them into seconds east of UTC,
// writes offsets back as text and resolves a zone at a wall clock.
//
// Nothing here fails: a text that is neither a known zone name nor an offset
// resolves to offset 0 ("Z") without a message.
//
// Not here: the zone suffixes of date and time texts (text_parse.h), which
// have their own, stricter rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cypher/temporal/civil.h"

namespace dadavid::cypher::temporal {

// An offset text: "Z", or +hh:mm / +hh:mm (hours at least two digits, no
// upper limit), +hh:mm:ss / -hh:mm:ss when there are seconds. The sign
// and the groups may also be written compactly (+05, -0530). None when the
// text is no offset (also when its value leaves the signed 64-bit range).
std::optional<int64_t> parse_offset(std::string_view text);
// 0 gives "Z"; 19800 gives +05:30; 561 gives +00:09:21; 360000 gives +100:00.
std::string format_offset(int64_t offset);
// `parse_offset` of the text before its first "[", or 0.
int64_t offset_seconds_of(std::string_view text);

// Whether a zone text names a zone the resolution below can honour: an
// offset, a zone name of the database, or an offset (or nothing) followed by
// a bracketed name of the database. A constructor refuses any other text
// rather than let it silently become UTC.
bool is_known_zone_text(std::string_view text);

struct ResolvedZone {
  std::string offset_text;
  int64_t offset = 0;
  // The database's name when the text named a zone of it.
  std::optional<std::string_view> name;
};

// The offset in force at `wall` (a date and time of day without zone) for
// a zone text. A bracketed name, or a whole text that is no offset, is
// looked up exactly; a wall clock repeated when clocks go back takes the
// offset before the change, a skipped one offset 0. Any offset before a
// bracketed known name is ignored. Otherwise the text before any "[" is
// read as an offset (0 when it is none).
ResolvedZone resolve_time_zone(const DateTime& wall, std::string_view zone_text);
// The same zone text resolved at a UTC instant (seconds since the epoch)
// rather than at a wall clock: never ambiguous, never skipped. Used where a
// value moves to another zone and must keep its instant.
ResolvedZone resolve_time_zone_at_instant(int64_t utc_seconds, std::string_view zone_text);

// Wall clock as seconds since 1970-01-01 read as UTC (leap nanoseconds
// above one second count as a whole second).
int64_t wall_seconds(const DateTime& wall);

}  // namespace dadavid::cypher::temporal
