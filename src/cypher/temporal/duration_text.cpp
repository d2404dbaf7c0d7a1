/*
 * Turns the argument of duration() into a Duration value. fn_duration picks the path by the kind
 * of value: a text is trimmed, cut at its first T and read either as whole-number fields with
 * strict errors (alternative_form) or as lettered amounts that add up in a DurationAccumulators
 * (designator_form), while a map is read as named amounts. The lettered and map paths share
 * cascade, which hands fractions of months and days down to smaller units. Successful results for
 * non-null arguments are built by make_duration_value, which also carries surplus nanoseconds into
 * seconds.
 */
#include "cypher/temporal/duration_text.h"

#include <charconv>
#include <cmath>

#include "cypher/temporal/civil.h"
#include "cypher/temporal/constructors.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/white_space.h"

namespace dadavid::cypher::temporal {

namespace {

// 400 Gregorian years hold 146097 days in 4800 months, which gives exactly this figure.
constexpr double kMeanMonthDays = 30.436875;  // the mean Gregorian month

// The whole text must be one number, so an empty text or trailing characters give none. from_chars
// takes no leading plus, hence one is removed first; "+-5" and "++5" keep theirs and fail.
std::optional<double> read_float(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Leading zeros are fine ("0001" is 1), while an empty text, a fraction or a value beyond 64 bits
// gives none.
std::optional<int64_t> read_i64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  int64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string quoted(std::string_view prefix, std::string_view s) {
  return std::string(prefix) + "'" + std::string(s) + "'";
}

std::string overflow_message(std::string_view text) {
  return "ArithmeticError: duration overflow: the amounts of '" + std::string(text) +
         "' leave the 64-bit range";
}

// Months and days from fractional amounts, the fractions cascading down;
// the rest of the day as a float count of seconds.
struct Cascade {
  int64_t months;
  int64_t days;
  double day_rest_seconds;
};
// Truncation goes toward zero, so the parts of a negative amount stay negative. 1.5 months become
// 1 month and 0.5 * 30.436875 = 15.2184375 days, that is 15 days and 0.2184375 * 86400 = 18873
// seconds.
Cascade cascade(double months, double days) {
  double whole_months = std::trunc(months);
  double d = (months - whole_months) * kMeanMonthDays + days;
  double whole_days = std::trunc(d);
  return {float_to_i64(whole_months), float_to_i64(whole_days), (d - whole_days) * 86400};
}

// P[n]Y[n]M[n]W[n]D[T[n]H[n]M[n]S]
Value designator_form(std::string_view date_part, std::optional<std::string_view> time_part) {
  DurationAccumulators acc;
  parse_duration_designators(date_part, false, acc);
  if (time_part) parse_duration_designators(*time_part, true, acc);
  Cascade c = cascade(acc.months, acc.days);
  // The rest of the day joins the seconds before the split, so P0.5DT0.5S becomes 43200.5, stored
  // as 43200 seconds and 500000000 nanoseconds.
  double t = c.day_rest_seconds + acc.seconds;
  double whole = std::trunc(t);
  // Rounding can yield a full 1000000000 nanoseconds, for a fraction such as 0.9999999999;
  // make_duration_value turns that into one more second.
  return make_duration_value(c.months, c.days, float_to_i64(whole),
                             float_to_i64(std::round((t - whole) * 1e9)));
}

// PYYYY-MM-DD[Thh:mm:ss.f]
Result<Value, std::string> alternative_form(std::string_view s, std::string_view date_part,
                                            std::optional<std::string_view> time_part) {
  // A part that is absent leaves its amounts at zero: PT04:05:06 has an empty date part and so no
  // months or days.
  int64_t months = 0, days = 0, seconds = 0, nanos = 0;
  if (!date_part.empty()) {
    size_t d1 = date_part.find('-');
    // With no first dash, npos is passed on, so the single test of d2 below covers both a missing
    // first and a missing second dash.
    size_t d2 = d1 == std::string_view::npos ? d1 : date_part.find('-', d1 + 1);
    if (d2 == std::string_view::npos)
      return err(quoted("invalid duration date segment: ", date_part));
    std::string_view pieces[3] = {date_part.substr(0, d1), date_part.substr(d1 + 1, d2 - d1 - 1),
                                  date_part.substr(d2 + 1)};
    int64_t v[3];
    for (int i = 0; i < 3; ++i) {
      auto n = read_i64(pieces[i]);
      if (!n) return err(quoted("invalid duration field: ", pieces[i]));
      v[i] = *n;
    }
    // Years and months share one count, so 0001-02-03 gives 14 months and 3 days. The month is not
    // held to 1..12; the 64-bit range is its only limit here.
    if (__builtin_mul_overflow(v[0], 12, &months) || __builtin_add_overflow(months, v[1], &months))
      return err(overflow_message(s));
    days = v[2];
  }
  if (time_part) {
    std::string_view tp = *time_part;
    size_t c1 = tp.find(':');
    size_t c2 = c1 == std::string_view::npos ? c1 : tp.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return err(quoted("invalid duration time segment: ", tp));
    std::string_view hours_text = tp.substr(0, c1), minutes_text = tp.substr(c1 + 1, c2 - c1 - 1);
    std::string_view seconds_text = tp.substr(c2 + 1);
    auto hours = read_i64(hours_text);
    if (!hours) return err(quoted("invalid duration field: ", hours_text));
    auto minutes = read_i64(minutes_text);
    if (!minutes) return err(quoted("invalid duration field: ", minutes_text));
    auto secs = read_float(seconds_text);
    if (!secs) return err(quoted("invalid duration seconds field: ", seconds_text));
    double whole = std::trunc(*secs);
    // Seconds are the one field that may have a fraction: 06.5 gives 6 whole seconds and 500000000
    // nanoseconds.
    nanos = float_to_i64(std::round((*secs - whole) * 1e9));
    int64_t m;
    // The builtins return true on overflow, and the chain stops at the first one. 04:05:06.5 adds
    // up as 14400 + 300 + 6 = 14706 seconds.
    if (__builtin_mul_overflow(*hours, 3600, &seconds) ||
        __builtin_mul_overflow(*minutes, 60, &m) || __builtin_add_overflow(seconds, m, &seconds) ||
        __builtin_add_overflow(seconds, float_to_i64(whole), &seconds))
      return err(overflow_message(s));
  }
  return make_duration_value(months, days, seconds, nanos);
}

Result<Value, std::string> duration_from_text(std::string_view text) {
  std::string_view s = trim_white_space(text);
  if (s.empty() || s[0] != 'P') return err(quoted("invalid duration string: ", s));
  std::string_view rest = s.substr(1);
  std::string_view date_part = rest;
  std::optional<std::string_view> time_part;
  // An absent T leaves time_part empty, which differs from a T at the very end: P1DT has a time
  // part of no characters, which adds nothing.
  if (size_t t = rest.find('T'); t != std::string_view::npos) {
    date_part = rest.substr(0, t);
    time_part = rest.substr(t + 1);
  }
  auto has_letter = [](std::string_view p) {
    for (char c : p)
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
  };
  // A date part without letters, or a colon in the time part, selects the alternative form. P2W
  // and PT90M meet neither test and go to the designators, as does a bare P, which ends as a zero
  // duration.
  bool alternative = (!date_part.empty() && !has_letter(date_part)) ||
                     (time_part && time_part->find(':') != std::string_view::npos);
  if (alternative) return alternative_form(s, date_part, time_part);
  return designator_form(date_part, time_part);
}

// Ten amounts, each a JSON number or 0.
Value duration_from_map(const Value& map) {
  // A missing key and a value that is not a number both count as 0, so {days: "3"} adds nothing
  // and raises no error.
  auto amount = [&](std::string_view key) {
    const Value* v = map.find(key);
    return v != nullptr && v->is_number() ? v->to_double() : 0.0;
  };
  double years = amount("years"), months = amount("months"), weeks = amount("weeks"),
         days = amount("days"), hours = amount("hours"), minutes = amount("minutes"),
         seconds = amount("seconds"), ms = amount("milliseconds"), us = amount("microseconds"),
         ns = amount("nanoseconds");
  // {weeks: 1, days: 1.5} is 8.5 days here: 8 days, with 43200 seconds left for the total below.
  Cascade c = cascade(years * 12 + months, weeks * 7 + days);
  // Nanosecond totals in 128 bits, so that amounts beyond 292 years of
  // seconds keep their value instead of stopping at the 64-bit limit.
  i128 total = float_to_i128(
      std::round((c.day_rest_seconds + (minutes * 60 + hours * 3600 + seconds)) * 1e9));
  i128 n = float_to_i128(ms * 1e6) + float_to_i128(us * 1e3) + float_to_i128(ns) + total;
  // The division truncates toward zero and the remainder keeps the sign of n: -1.5 seconds split
  // into -1 and -500000000, which make_duration_value brings back to one total.
  i128 secs = n / kNanosPerSecond;
  return make_duration_value(c.months, c.days, saturate_i64(secs),
                             static_cast<int64_t>(n - secs * kNanosPerSecond));
}

}  // namespace

// Digits, '-' and '.' extend the current number, and any other character ends it and acts as its
// designator. Amounts are added, so 1D2D is 3 days; digits with no letter after them are dropped.
// The flag is needed because M means months before the T and minutes after it.
void parse_duration_designators(std::string_view segment, bool is_time_segment,
                                DurationAccumulators& acc) {
  size_t start = 0;  // of the number buffer
  for (size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') continue;
    double n = read_float(segment.substr(start, i - start)).value_or(0);
    // The buffer restarts after an unknown character too, so the number in front of it is
    // discarded and not joined to the next one.
    start = i + 1;
    if (!is_time_segment) {
      if (c == 'Y') acc.months += 12 * n;
      if (c == 'M') acc.months += n;
      if (c == 'W') acc.days += 7 * n;
      if (c == 'D') acc.days += n;
    } else {
      if (c == 'H') acc.seconds += 3600 * n;
      if (c == 'M') acc.seconds += 60 * n;
      if (c == 'S') acc.seconds += n;
    }
  }
}

Result<Value, std::string> fn_duration(const Value& arg) {
  if (arg.is_null()) return Value();
  if (arg.is_string()) return duration_from_text(arg.as_string());
  // A Duration carries its amount in several derived units at once (hours,
  // minutes and seconds of the same hour); read as a map of amounts they
  // would add up to several times the duration. It stands for itself.
  if (temporal_kind_of(arg) == TemporalKind::Duration) {
    // Just the four base amounts are read back; the derived keys are computed anew from them.
    DurationFields f = duration_from_value(arg);
    return make_duration_value(f.months, f.days, f.seconds, f.nanos);
  }
  if (arg.is_object()) return duration_from_map(arg);
  return err("duration() argument must be a string or map, got " + compact_json_text(arg));
}

}  // namespace dadavid::cypher::temporal
