// The Duration map: four signed 64-bit amounts (months, days, seconds and
// nanoseconds), never converted into each other except that nanoseconds
// fold into seconds. Every derived key is computed from the exact 128-bit
// nanosecond total T of the seconds part.
#include "cypher/temporal/map_builder.h"
#include "cypher/temporal/map_fields.h"
#include "cypher/temporal/temporal_text.h"
#include "cypher/temporal/temporal_value.h"

#include <limits>

namespace dadavid::cypher::temporal {

namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

using u128 = unsigned __int128;

void append_signed(std::string& out, i128 v) {
  out += i128_text(v);
}

// The ISO 8601 form: P1Y2M3DT4H5M6.5S, every part signed (PT-1H-30M), hours
// never folded into days, PT0S when everything is zero.
std::string duration_display(int64_t months, int64_t days, i128 T) {
  std::string out = "P";
  // Both operations truncate toward zero, so -14 months split into -1 and -2 and print as P-1Y-2M.
  int64_t years = months / 12, month_rest = months % 12;
  if (months >= 12 || months <= -12) {
    append_signed(out, years);
    out.push_back('Y');
  }
  if (month_rest != 0) {
    append_signed(out, month_rest);
    out.push_back('M');
  }
  if (days != 0) {
    append_signed(out, days);
    out.push_back('D');
  }
  if (T != 0) {
    // The split works on the unsigned magnitude so that each part can be given the same sign
    // afterwards. For -1.5 seconds the magnitude is 1500000000: whole is 1, the fraction
    // 500000000, and the text -1.5S.
    u128 mag = T < 0 ? -static_cast<u128>(T) : static_cast<u128>(T);
    int sign = T < 0 ? -1 : 1;
    u128 whole = mag / kNanosPerSecond;
    i128 hours = static_cast<i128>(whole / 3600) * sign;
    i128 minutes = static_cast<i128>((whole / 60) % 60) * sign;
    u128 seconds = whole % 60;
    int64_t fraction = static_cast<int64_t>(mag % kNanosPerSecond);
    out.push_back('T');
    if (hours != 0) {
      append_signed(out, hours);
      out.push_back('H');
    }
    if (minutes != 0) {
      append_signed(out, minutes);
      out.push_back('M');
    }
    if (fraction != 0) {
      // The minus is written by hand because the whole seconds may be 0, which has no sign of its
      // own: minus half a second must read -0.5S.
      if (sign < 0) out.push_back('-');
      append_signed(out, static_cast<i128>(seconds));
      out.push_back('.');
      append_fraction_digits(out, fraction);
      out.push_back('S');
    } else if (seconds != 0) {
      append_signed(out, static_cast<i128>(seconds) * sign);
      out.push_back('S');
    }
  }
  // A lone P means that no part was written.
  return out.size() == 1 ? "PT0S" : out;
}

// The width is a minimum: longer numbers are written in full.
void append_padded_wide(std::string& out, u128 v, int width) {
  std::string digits = i128_text(static_cast<i128>(v));
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Subtracting in unsigned arithmetic also works for the smallest 64-bit value, whose magnitude
// 2^63 has no signed counterpart.
uint64_t magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Magnitudes only, so a duration and its negation share one key.
std::string duration_sort_key(int64_t months, int64_t days, i128 T) {
  u128 mag = T < 0 ? -static_cast<u128>(T) : static_cast<u128>(T);
  u128 whole = mag / kNanosPerSecond;
  std::string out;
  // The fixed field widths add up to exactly 84 characters. They make a byte comparison order keys
  // by years, then months, days and time; 20 digits hold any 64-bit magnitude, which has at most
  // 19 here.
  out.reserve(84);
  out.push_back('P');
  append_padded(out, magnitude(months / 12), 20);
  out.push_back('Y');
  append_padded(out, magnitude(months % 12), 2);
  out.push_back('M');
  append_padded(out, magnitude(days), 20);
  out += "DT";
  append_padded_wide(out, whole / 3600, 20);
  out.push_back('H');
  append_padded(out, static_cast<uint64_t>((whole / 60) % 60), 2);
  out.push_back('M');
  append_padded(out, static_cast<uint64_t>(whole % 60), 2);
  out.push_back('.');
  append_padded(out, static_cast<uint64_t>(mag % kNanosPerSecond), 9);
  out.push_back('S');
  return out;
}

}  // namespace

// Seconds and nanoseconds may have different signs, and the nanoseconds may exceed a second. The
// stored form floors: -1 second and -500000000 nanoseconds total -1500000000, kept as -2 seconds
// plus 500000000, so f stays within 0..999999999.
Value make_duration_value(int64_t months, int64_t days, int64_t seconds, int64_t nanos) {
  i128 T = static_cast<i128>(seconds) * kNanosPerSecond + nanos;
  i128 s = floor_div(T, kNanosPerSecond);
  // Nanoseconds beyond the 64-bit seconds cannot be kept; stop at the ends.
  if (s > kI64Max) T = static_cast<i128>(kI64Max) * kNanosPerSecond + (kNanosPerSecond - 1);
  if (s < kI64Min) T = static_cast<i128>(kI64Min) * kNanosPerSecond;
  // Split again, since T may just have been moved to one of the ends; S then fits 64 bits.
  s = floor_div(T, kNanosPerSecond);
  const int64_t S = static_cast<int64_t>(s);
  const int64_t f = static_cast<int64_t>(T - s * kNanosPerSecond);

  MapBuilder m;
  // Keys without "Of" hold the whole amount in that unit, truncated toward zero: 17 months are 1
  // year, 5 quarters and 17 months.
  m.add("years", months / 12);
  m.add("quarters", months / 3);
  m.add("months", months);
  m.add("weeks", days / 7);
  m.add("days", days);
  m.add("hours", S / 3600);
  m.add("minutes", S / 60);
  m.add("seconds", S);
  // s is 128-bit, so these products cannot wrap before they are saturated. For -1.5 seconds the
  // sum is -2000 + 500 = -1500 milliseconds.
  m.add("milliseconds", saturate_i64(s * 1000 + f / 1'000'000));
  m.add("microseconds", saturate_i64(s * 1'000'000 + f / 1'000));
  m.add("nanoseconds", saturate_i64(s * kNanosPerSecond + f));
  // The "Of" keys hold what is left within the next larger unit: 17 months leave 5 months of the
  // year, which are 1 quarter and 2 months of that quarter.
  m.add("quartersOfYear", (months % 12) / 3);
  m.add("monthsOfYear", months % 12);
  m.add("monthsOfQuarter", (months % 12) % 3);
  m.add("daysOfWeek", days % 7);
  m.add("hoursOfDay", (S / 3600) % 24);
  m.add("minutesOfHour", (S % 3600) / 60);
  m.add("secondsOfMinute", S % 60);
  m.add("millisecondsOfSecond", f / 1'000'000);
  m.add("microsecondsOfSecond", f / 1'000);
  m.add("nanosecondsOfSecond", f);
  m.add("__type__", Value("Duration"));
  m.add("__str__", Value(duration_display(months, days, T)));
  m.add("__sort_key__", Value(duration_sort_key(months, days, T)));
  // Made on the first call and reused; that works because the keys above are added in the same
  // sequence on every call.
  static const KeyOrder order(m);
  return m.finish(order);
}

// The inverse of make_duration_value. It must read "nanosecondsOfSecond", since "nanoseconds" is
// the total and would count the seconds twice. Missing or non-integer entries read as 0.
DurationFields duration_from_value(const Value& map) {
  return {int_field_or_zero(map, "months"), int_field_or_zero(map, "days"),
          int_field_or_zero(map, "seconds"), int_field_or_zero(map, "nanosecondsOfSecond")};
}

}  // namespace dadavid::cypher::temporal
