/*
 * Writes dates and times of day by appending to a string the caller owns, as display text or as
 * sort keys. Both forms rest on append_padded for fixed-width numbers and on clock_parts for leap
 * seconds; they differ in that display text drops zero seconds and trailing zeros, while keys keep
 * every digit so that bytes line up.
 */
#include "cypher/temporal/temporal_text.h"

#include <charconv>

namespace dadavid::cypher::temporal {

namespace {

// Unsigned subtraction covers the smallest 64-bit year too, which cannot be negated as a signed
// number.
uint64_t year_magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Hours, minutes and seconds of a time of day, with a leap second shown as
// second 60 and its fraction taken from the excess over one second.
struct ClockParts {
  int64_t hour, minute, second, fraction;
};
ClockParts clock_parts(const TimeOfDay& t) {
  // 86399 seconds with 1500000000 nanoseconds give second 59 + 1 = 60 and fraction 500000000,
  // shown as 23:59:60.5.
  int64_t extra = t.nanos / kNanosPerSecond;  // 1 during a leap second
  return {t.seconds / 3600, (t.seconds % 3600) / 60, t.seconds % 60 + extra,
          t.nanos % kNanosPerSecond};
}

}  // namespace

void append_padded(std::string& out, uint64_t v, int width) {
  // An unsigned 64-bit number has at most 20 digits, so to_chars cannot run out of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  int len = static_cast<int>(res.ptr - buf);
  if (len < width) out.append(static_cast<size_t>(width - len), '0');
  out.append(buf, res.ptr);
}

void append_year_text(std::string& out, int64_t year) {
  if (year >= 0 && year <= 9999) return append_padded(out, static_cast<uint64_t>(year), 4);
  out.push_back(year < 0 ? '-' : '+');
  append_padded(out, year_magnitude(year), 4);
}

std::string format_year_text(int64_t year) {
  std::string out;
  append_year_text(out, year);
  return out;
}

void append_date_text(std::string& out, int64_t year, int month, int day) {
  append_year_text(out, year);
  out.push_back('-');
  append_padded(out, static_cast<uint64_t>(month), 2);
  out.push_back('-');
  append_padded(out, static_cast<uint64_t>(day), 2);
}

void append_fraction_digits(std::string& out, int64_t nanos) {
  // Expects 0..999999999. Digits are filled in from the right, then trailing zeros are cut:
  // 250000000 gives "25", and 0 still gives "0".
  char buf[9];
  for (int i = 8; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + nanos % 10);
    nanos /= 10;
  }
  int len = 9;
  while (len > 1 && buf[len - 1] == '0') --len;
  out.append(buf, static_cast<size_t>(len));
}

void append_time_of_day_text(std::string& out, const TimeOfDay& t) {
  ClockParts c = clock_parts(t);
  append_padded(out, static_cast<uint64_t>(c.hour), 2);
  out.push_back(':');
  append_padded(out, static_cast<uint64_t>(c.minute), 2);
  // A leap second has second 60 here, so it is not dropped as a zero.
  if (c.second == 0 && c.fraction == 0) return;
  out.push_back(':');
  append_padded(out, static_cast<uint64_t>(c.second), 2);
  if (c.fraction == 0) return;
  out.push_back('.');
  append_fraction_digits(out, c.fraction);
}

void append_sort_key_year(std::string& out, int64_t year) {
  if (year >= 0 && year <= 9999) return append_padded(out, static_cast<uint64_t>(year), 4);
  // '~' sorts after the digits and '-' before them, which puts the three year ranges in order
  // before any digit is compared.
  if (year > 9999) {
    out.push_back('~');
    return append_padded(out, static_cast<uint64_t>(year), 19);
  }
  // 10^19 + year lies in [10^19 - 2^63, 10^19 - 1]: always 19 digits, and
  // larger for later years.
  out.push_back('-');
  // Year -44 becomes 9999999999999999956 and year -1 becomes 9999999999999999999, so the earlier
  // year sorts first.
  append_padded(out, 10'000'000'000'000'000'000ull - year_magnitude(year), 19);
}

void append_sort_key_date(std::string& out, int64_t year, int month, int day) {
  append_sort_key_year(out, year);
  out.push_back('-');
  append_padded(out, static_cast<uint64_t>(month), 2);
  out.push_back('-');
  append_padded(out, static_cast<uint64_t>(day), 2);
}

void append_sort_key_datetime(std::string& out, int64_t year, int month, int day,
                              const TimeOfDay& t) {
  append_sort_key_date(out, year, month, day);
  ClockParts c = clock_parts(t);
  out.push_back('T');
  append_padded(out, static_cast<uint64_t>(c.hour), 2);
  out.push_back(':');
  append_padded(out, static_cast<uint64_t>(c.minute), 2);
  out.push_back(':');
  append_padded(out, static_cast<uint64_t>(c.second), 2);
  out.push_back('.');
  append_padded(out, static_cast<uint64_t>(c.fraction), 9);
}

}  // namespace dadavid::cypher::temporal
