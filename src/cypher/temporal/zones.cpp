// Offset texts and zone resolution over the compiled-in zone table.
#include "cypher/temporal/zones.h"

#include "cypher/temporal/zone_table.h"

namespace dadavid::cypher::temporal {

namespace {

// A decimal integer with an optional sign and at least one ASCII digit;
// none for anything else or a value beyond 64 bits.
std::optional<int64_t> read_group(std::string_view s) {
  // Digits are subtracted when the group is negative, because the lowest 64-bit value has no
  // positive counterpart to build first and negate.
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    int digit = s[i] - '0';
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, neg ? -digit : digit, &v))
      return std::nullopt;
  }
  return v;
}

// Sums the groups first and applies the sign to the total, so -05:30:15 gives -(18000 + 1800 + 15)
// = -19815. Each step is checked, and overflow gives none.
std::optional<int64_t> combine(int64_t hours, int64_t minutes, int64_t seconds, bool negative) {
  int64_t total, m;
  if (__builtin_mul_overflow(hours, 3600, &total) || __builtin_mul_overflow(minutes, 60, &m) ||
      __builtin_add_overflow(total, m, &total) || __builtin_add_overflow(total, seconds, &total))
    return std::nullopt;
  if (negative && __builtin_sub_overflow(int64_t{0}, total, &total)) return std::nullopt;
  return total;
}

// Writes v in decimal with a leading zero below 10 and returns the new end: 7 gives "07", 100
// gives "100". The caller provides the room; 20 digits suffice for the largest 64-bit value.
char* put_two_or_more_digits(char* out, uint64_t v) {
  char buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  if (n < 2) buf[n++] = '0';
  while (n > 0) *out++ = buf[--n];
  return out;
}

std::string_view before_bracket(std::string_view text) {
  size_t b = text.find('[');
  return b == std::string_view::npos ? text : text.substr(0, b);
}

// The zone name a text asks for: the bracketed name of "...[name]", else the
// whole text unless it is "Z" or starts with a sign.
std::optional<std::string_view> candidate_name(std::string_view text) {
  // For "+01:00[Europe/Paris]" the bracket is at 6 and the size is 20, so 12 characters from
  // position 7 are the name. The length cannot underflow, since a closing bracket at the end lies
  // after the opening one.
  size_t open = text.find('[');
  if (open != std::string_view::npos && !text.empty() && text.back() == ']')
    return text.substr(open + 1, text.size() - open - 2);
  if (text == "Z" || (!text.empty() && (text[0] == '+' || text[0] == '-'))) return std::nullopt;
  return text;
}

// The text is rebuilt from the parsed seconds, which normalizes it: "+0530" becomes "+05:30", and
// a text that is no offset becomes "Z".
ResolvedZone from_offset_text(std::string_view text) {
  int64_t off = offset_seconds_of(text);
  return {format_offset(off), off, std::nullopt};
}

}  // namespace

std::optional<int64_t> parse_offset(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.size() == 1) return text == "Z" ? std::optional<int64_t>(0) : std::nullopt;
  if (text[0] != '+' && text[0] != '-') return std::nullopt;
  bool negative = text[0] == '-';
  std::string_view rest = text.substr(1);
  if (rest.find(':') != std::string_view::npos) {
    // hours:minutes[:seconds], further groups ignored.
    int64_t parts[3] = {0, 0, 0};
    size_t count = 0, pos = 0;
    // An empty group, as in "+05:", fails in read_group. The loop ends after the third group, so
    // what follows a third colon is never read.
    while (count < 3) {
      size_t colon = rest.find(':', pos);
      auto group =
          read_group(rest.substr(pos, colon == std::string_view::npos ? rest.npos : colon - pos));
      if (!group) return std::nullopt;
      parts[count++] = *group;
      if (colon == std::string_view::npos) break;
      pos = colon + 1;
    }
    if (count < 2) return std::nullopt;
    return combine(parts[0], parts[1], parts[2], negative);
  }
  // Without colons only hh and hhmm are accepted: "+05" and "+0530" are offsets, "+5" and
  // "+053015" are not.
  if (rest.size() != 2 && rest.size() != 4) return std::nullopt;
  auto hours = read_group(rest.substr(0, 2));
  if (!hours) return std::nullopt;
  int64_t minutes = 0;
  if (rest.size() == 4) {
    auto m = read_group(rest.substr(2, 2));
    if (!m) return std::nullopt;
    minutes = *m;
  }
  return combine(*hours, minutes, 0, negative);
}

std::string format_offset(int64_t offset) {
  if (offset == 0) return "Z";
  // The magnitude is computed unsigned because negating the lowest int64_t would overflow.
  uint64_t mag = offset < 0 ? 0 - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
  char buf[32];
  char* p = buf;
  *p++ = offset < 0 ? '-' : '+';
  p = put_two_or_more_digits(p, mag / 3600);
  *p++ = ':';
  p = put_two_or_more_digits(p, (mag % 3600) / 60);
  // Seconds are written only when there are some: 19800 gives "+05:30", while -19815 gives
  // "-05:30:15".
  if (mag % 60 != 0) {
    *p++ = ':';
    p = put_two_or_more_digits(p, mag % 60);
  }
  return std::string(buf, p);
}

// Stricter than the resolve functions, which turn an unreadable text into offset 0. A caller that
// must reject such texts has to ask here first.
bool is_known_zone_text(std::string_view text) {
  if (auto name = candidate_name(text)) {
    if (!find_zone(*name)) return false;
    std::string_view before = before_bracket(text);
    // Equal sizes mean the whole text was the name, and an empty prefix means "[name]" alone. Any
    // other prefix must parse, although resolution ignores it once the name is known.
    return before.size() == text.size() || before.empty() || parse_offset(before).has_value();
  }
  // The size test refuses an offset followed by an unclosed bracket, such as "+01:00[x", whose
  // prefix alone would parse.
  return parse_offset(before_bracket(text)).has_value() &&
         before_bracket(text).size() == text.size();
}

int64_t offset_seconds_of(std::string_view text) {
  return parse_offset(before_bracket(text)).value_or(0);
}

int64_t wall_seconds(const DateTime& wall) {
  // The nanos quotient is 0 for an ordinary time and 1 for a leap second.
  return days_from_civil(wall.date) * kSecondsPerDay + wall.time.seconds +
         wall.time.nanos / kNanosPerSecond;
}

ResolvedZone resolve_time_zone(const DateTime& wall, std::string_view zone_text) {
  if (auto name = candidate_name(zone_text)) {
    // An unknown bracketed name is no failure: "+01:00[Nowhere]" falls through to its offset of
    // 3600, and the result carries no name.
    if (auto zone = find_zone(*name)) {
      int64_t off = zone_offset_at_wall(zone->zone, wall_seconds(wall)).value_or(0);
      return {format_offset(off), off, zone->name};
    }
  }
  return from_offset_text(zone_text);
}

ResolvedZone resolve_time_zone_at_instant(int64_t utc_seconds, std::string_view zone_text) {
  if (auto name = candidate_name(zone_text)) {
    if (auto zone = find_zone(*name)) {
      // Each instant lies in exactly one span of the zone, so no fallback is needed here, unlike
      // for a wall clock.
      int64_t off = zone_offset_at_instant(zone->zone, utc_seconds);
      return {format_offset(off), off, zone->name};
    }
  }
  return from_offset_text(zone_text);
}

}  // namespace dadavid::cypher::temporal
