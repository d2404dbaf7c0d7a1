// Date texts. The forms are chosen first by the byte length of the trimmed
// text (the compact forms are only told apart that way: 201507 is a year and
// month, 2015202 a year and day of year), then by two general patterns, then
// by a few last forms of their own lengths.
#include <limits>

#include "cypher/temporal/text_parse.h"
#include "cypher/temporal/text_pattern.h"
#include "cypher/temporal/white_space.h"

namespace dadavid::cypher::temporal {

namespace {

// How one form ended: a date, the error, or no opinion (try the next form).
enum class Outcome { Date, Error, Next };
// The date has a meaning only when the outcome is Date; otherwise it is just the default.
struct Attempt {
  Outcome outcome;
  Date date{};
};
Attempt next() {
  return {Outcome::Next};
}
Attempt error() {
  return {Outcome::Error};
}
Attempt found(int64_t days) {
  return {Outcome::Date, civil_from_days(days)};
}

// An impossible month is an error and not "next": 201513 is refused at once, and no later form
// gets to read it another way.
Attempt first_of_month(int64_t year, int64_t month) {
  if (!is_valid_date(year, month, 1)) return error();
  return {Outcome::Date, Date{year, static_cast<int>(month), 1}};
}

// A week without a weekday stands for its Monday, so week 30 of 2015 is 20 July. A week the year
// does not have ends the parse.
Attempt week_monday(int64_t year, int64_t week) {
  auto days = iso_week_date_days(year, week, 1);
  return days ? found(*days) : error();
}

bool has_week_letter(std::string_view s) {
  return s.find('W') != std::string_view::npos || s.find('w') != std::string_view::npos;
}

// A pattern match that names a real date.
std::optional<Date> pattern_date(std::string_view pattern, std::string_view s) {
  PatternFields f;
  if (!match_pattern(pattern, s, f)) return std::nullopt;
  // The field tested stands for its companions, which are read without a check. This holds because
  // the patterns used here are complete: %G comes with %V and %u, and %Y with %j or with %m and
  // %d. A new pattern must keep to this.
  if (f.week_year) {
    auto days = iso_week_date_days(*f.week_year, *f.week, *f.weekday);
    if (!days) return std::nullopt;
    return civil_from_days(*days);
  }
  if (f.ordinal) {
    auto days = ordinal_date_days(*f.year, *f.ordinal);
    if (!days) return std::nullopt;
    return civil_from_days(*days);
  }
  if (!is_valid_date(*f.year, *f.month, *f.day)) return std::nullopt;
  return Date{*f.year, static_cast<int>(*f.month), static_cast<int>(*f.day)};
}

// Unlike first_of_month, an impossible date here is no error but leaves the text to the later
// forms.
Attempt by_pattern(std::string_view pattern, std::string_view s) {
  auto d = pattern_date(pattern, s);
  return d ? Attempt{Outcome::Date, *d} : next();
}

// Fast forms by length: 2015, 201507, 2015W30, 2015-07, 2015-W30, and the
// eight-byte patterns.
Attempt by_length(std::string_view s) {
  const size_t n = s.size();
  if (n == 4) {
    if (auto y = read_signed32(s)) return first_of_month(*y, 1);
    return next();
  }
  if (n == 6) {
    auto y = read_signed32(s.substr(0, 4));
    auto m = read_unsigned32(s.substr(4, 2));
    return y && m ? first_of_month(*y, *m) : next();
  }
  if (n == 7 && has_week_letter(s)) {
    // A letter that is not found gives npos, the largest value, so the minimum is the place of
    // whichever letter is there.
    size_t p = std::min(s.find('W'), s.find('w'));
    // With the letter last there are no week digits to read.
    if (p + 1 == n) return next();
    auto y = read_signed32(s.substr(0, p));
    auto w = read_unsigned32(s.substr(p + 1));
    return y && w ? week_monday(*y, *w) : next();
  }
  if (n == 7) {
    size_t p = s.find('-');
    // Seven bytes without hyphen or week letter, such as 2015202, are left for the year and
    // day-of-year pattern in last_forms.
    if (p == std::string_view::npos) return next();
    auto y = read_signed32(s.substr(0, p));
    auto m = read_unsigned32(s.substr(p + 1));
    return y && m ? first_of_month(*y, *m) : next();
  }
  if (n == 8 && has_week_letter(s) && s[4] == '-') {
    auto y = read_signed32(s.substr(0, 4));
    auto w = read_unsigned32(s.substr(6, 2));
    if (y && w) return week_monday(*y, *w);
    return next();
  }
  if (n == 8) {
    // The three patterns are told apart by the letter and the fifth byte: 2015W302, 2015-202 and
    // 20150721 all give 21 July 2015.
    if (has_week_letter(s)) return by_pattern("%GW%V%u", s);
    if (s[4] == '-') return by_pattern("%Y-%j", s);
    return by_pattern("%Y%m%d", s);
  }
  return next();
}

// The last forms, tried after the general patterns.
std::optional<Date> last_forms(std::string_view s) {
  const size_t n = s.size();
  auto monday = [](std::optional<int64_t> y, std::optional<int64_t> w) -> std::optional<Date> {
    if (!y || !w) return std::nullopt;
    auto days = iso_week_date_days(*y, *w, 1);
    if (!days) return std::nullopt;
    return civil_from_days(*days);
  };
  if (n == 9) {
    // With a digit in front the letter can stand at index 1 at the earliest, so p - 1 below cannot
    // wrap around.
    if (s[0] < '0' || s[0] > '9') return std::nullopt;
    size_t p = s.find('W');
    if (p == std::string_view::npos) p = s.find('w');
    if (p == std::string_view::npos) return std::nullopt;
    // The year ends one byte before the letter (the byte between is a
    // separator of any kind).
    return monday(read_signed32(s.substr(0, p - 1)), read_unsigned32(s.substr(p + 1)));
  }
  if (n == 8) {
    if (s[4] != '-' || s[5] != 'W') return std::nullopt;
    return monday(read_signed32(s.substr(0, 4)), read_unsigned32(s.substr(6, 2)));
  }
  // Reads 2015202 as day 202 of 2015, 21 July.
  if (n == 7 && s.find_first_of("-Ww") == std::string_view::npos) return pattern_date("%Y%j", s);
  return std::nullopt;
}

}  // namespace

// A quick path for exactly YYYY-MM-DD. No result is not yet an error: parse_date_string goes on
// with the slower forms and words the failure itself.
std::optional<Date> canonical_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int v[8];
  // Positions of the eight digits, passing over the hyphens at 4 and 7.
  static constexpr int kAt[8] = {0, 1, 2, 3, 5, 6, 8, 9};
  for (int i = 0; i < 8; ++i) {
    v[i] = s[kAt[i]] - '0';
    if (v[i] < 0 || v[i] > 9) return std::nullopt;
  }
  int64_t year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int month = v[4] * 10 + v[5], day = v[6] * 10 + v[7];
  if (!is_valid_date(year, month, day)) return std::nullopt;
  return Date{year, month, day};
}

namespace {

// Texts whose ends are printable ASCII need no trimming.
std::string_view trimmed(std::string_view text) {
  // The cast matters where char is unsigned; where it is signed, bytes from 0x80 up are negative
  // and already fail the first test. Such a byte at either end sends the text to the full trim.
  auto plain = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
  if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
  return trim_white_space(text);
}

}  // namespace

// The order decides the reading. An error from by_length is final, while "next" passes the text to
// the general patterns and then to last_forms. The message quotes the trimmed text.
Result<Date, std::string> parse_date_string(std::string_view text) {
  std::string_view s = trimmed(text);
  if (auto d = canonical_date(s)) return *d;
  auto failure = [&] { return err("cannot parse date: '" + std::string(s) + "'"); };
  Attempt a = by_length(s);
  if (a.outcome == Outcome::Date) return a.date;
  if (a.outcome == Outcome::Error) return failure();
  if (auto d = pattern_date("%Y-%m-%d", s)) return *d;
  if (auto d = pattern_date("%G-W%V-%u", s)) return *d;
  if (auto d = last_forms(s)) return *d;
  return failure();
}

std::optional<ExtendedDateText> parse_extended_date_text(std::string_view text) {
  std::string_view s = trim_white_space(text);
  std::optional<std::string_view> time_text;
  // The time is cut off first, so that hyphens after the T are not counted as date separators.
  if (size_t t = s.find('T'); t != std::string_view::npos) {
    time_text = s.substr(t + 1);
    s = s.substr(0, t);
  }
  bool negative = false;
  // The sign has to go before the search for hyphens, or a leading minus would be taken for the
  // first separator.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  size_t d1 = s.find('-');
  if (d1 == std::string_view::npos) return std::nullopt;
  size_t d2 = s.find('-', d1 + 1);
  // Exactly two hyphens must remain, one on each side of the month.
  if (d2 == std::string_view::npos || s.find('-', d2 + 1) != std::string_view::npos)
    return std::nullopt;
  std::string_view year_digits = s.substr(0, d1);
  if (year_digits.empty()) return std::nullopt;
  // Accumulated negatively so that the most negative year reads too.
  int64_t year = 0;
  for (char c : year_digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(year, 10, &year) || __builtin_sub_overflow(year, c - '0', &year))
      return std::nullopt;
  }
  if (!negative) {
    // The most negative year has no positive counterpart in 64 bits, so 9223372036854775808 is
    // read only with a minus in front.
    if (year == std::numeric_limits<int64_t>::min()) return std::nullopt;
    year = -year;
  }
  auto month = read_unsigned32(s.substr(d1 + 1, d2 - d1 - 1));
  auto day = read_unsigned32(s.substr(d2 + 1));
  // The month is tested before days_in_month is called with it. The day is held to that year's own
  // month length, so 29 February needs a leap year.
  if (!month || !day || *month < 1 || *month > 12 || *day < 1 ||
      *day > days_in_month(year, static_cast<int>(*month)))
    return std::nullopt;
  ExtendedDateText out{year, static_cast<int>(*month), static_cast<int>(*day), std::nullopt};
  if (time_text) {
    out.time = parse_time_string(*time_text);
    // A time that cannot be read rejects the whole text; the date is not returned alone.
    if (!out.time) return std::nullopt;
  }
  return out;
}

}  // namespace dadavid::cypher::temporal
