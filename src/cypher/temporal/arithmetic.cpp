/*
 * Carries out +, -, * and / when at least one operand is a temporal value. temporal_arith looks at
 * the kinds of both operands and picks a routine; a pair it does not handle comes back as nullopt,
 * which is distinct from an error result. Shifts pass through shift_by_duration, which applies the
 * sign and bounds the seconds before it branches by kind; dates and date-times then share
 * add_months_days. Operands are read into plain structs, computed on in 128 bits or in doubles,
 * and turned back into values by the make_ builders. No state is kept between calls.
 */
#include "cypher/temporal/arithmetic.h"

#include <cmath>
#include <limits>

#include "cypher/temporal/map_fields.h"
#include "cypher/temporal/temporal_value.h"

namespace dadavid::cypher::temporal {

namespace {

constexpr double kDaysPerMonth = 30.436875;  // the mean Gregorian month
// The largest shift in seconds whose milliseconds still fit 64 bits.
constexpr i128 kMaxShiftSeconds = std::numeric_limits<int64_t>::max() / 1000;
// The largest day count whose nanoseconds still fit 64 bits.
constexpr i128 kMaxShiftDays = 106'751'991'167;

// An empty optional never equals Duration, so a non-temporal operand gives false here without a
// separate test.
bool is_duration(const std::optional<TemporalKind>& k) {
  return k == TemporalKind::Duration;
}
bool is_instant(const std::optional<TemporalKind>& k) {
  return k.has_value() && *k != TemporalKind::Duration;
}
bool date_bearing(const std::optional<TemporalKind>& k) {
  return k && is_date_bearing(*k);
}

std::string shift_overflow_message(TemporalKind kind, int sign) {
  return "ArithmeticError: temporal arithmetic overflow in " + std::string(kind_name(kind)) +
         (sign > 0 ? " + " : " - ") + "Duration";
}

// A time of day moved by an exact number of nanoseconds, around the clock.
TimeOfDay shift_time_of_day(const TimeOfDay& t, i128 shift) {
  // A zero shift returns early so that a leap second keeps its nanoseconds of 1,000,000,000 or
  // more; the division below would fold them into the next second.
  if (shift == 0) return t;
  // The floored remainder keeps the result within the day for negative sums too: 00:30 minus one
  // hour is -1,800 seconds, which becomes 84,600, or 23:30.
  i128 n = floor_mod(static_cast<i128>(t.total_nanos()) + shift, kNanosPerDay);
  return {static_cast<int64_t>(n / kNanosPerSecond), static_cast<int64_t>(n % kNanosPerSecond)};
}

// Moves the wall clock in two steps: months and days on the calendar, then the already signed
// `shift` as exact nanoseconds.
Result<Value, std::string> shift_datetime(const Value& instant, TemporalKind kind,
                                          const DurationFields& f, int sign, i128 shift) {
  DateTime wall = DADAVID_TRY(datetime_from_fields(instant));
  wall.date = DADAVID_TRY(add_months_days(wall.date, static_cast<i128>(f.months) * sign,
                                          static_cast<i128>(f.days) * sign));
  // Skipped for a zero shift, so a purely calendar move leaves the time of day, leap second
  // included, as it was read.
  if (shift != 0) {
    // Needs 128 bits: the supported years reach about 95 million days either way, and at 86,400
    // billion nanoseconds a day that is far beyond 64 bits.
    i128 total = static_cast<i128>(days_from_civil(wall.date)) * kNanosPerDay +
                 wall.time.total_nanos() + shift;
    i128 day = floor_div(total, kNanosPerDay);
    // Must come before the casts below, which narrow the day number to 64 bits.
    if (!epoch_day_supported(day)) return err(shift_overflow_message(kind, sign));
    i128 rest = total - day * kNanosPerDay;
    wall = {civil_from_days(static_cast<int64_t>(day)),
            {static_cast<int64_t>(rest / kNanosPerSecond),
             static_cast<int64_t>(rest % kNanosPerSecond)}};
  }
  // Only the zone's text is passed on, together with the new wall clock; no offset of the old
  // moment is carried over.
  return make_datetime_value(wall, text_field(instant, "timezone"), kind);
}

}  // namespace

std::string integer_overflow_message(int64_t a, char op, int64_t b) {
  return "ArithmeticError: integer overflow in " + std::to_string(a) + " " + std::string(1, op) +
         " " + std::to_string(b);
}

// Works from the largest unit down: the fraction cut off the months goes into the days, and the
// fraction cut off the days into the nanoseconds. One month times 0.5 gives 0 months, 0.5 *
// 30.436875 = 15.2184375 days, so 15 days, and 0.2184375 of a day, which is 18,873 seconds.
Value scale_duration(const Value& duration, double factor) {
  DurationFields f = duration_from_value(duration);
  double m = static_cast<double>(f.months) * factor;
  // Truncation rather than floor keeps the remainder on the same side of zero as the amount, so
  // half of minus one month gives negative days and seconds, not a month of -1 with positive days.
  double M = std::trunc(m);
  double d = (m - M) * kDaysPerMonth + static_cast<double>(f.days) * factor;
  double D = std::trunc(d);
  double n = (d - D) * 86400e9 +
             (static_cast<double>(f.seconds) * 1e9 + static_cast<double>(f.nanos)) * factor;
  // The nanoseconds in 128 bits: a product beyond 292 years keeps its value
  // in the 64-bit seconds instead of stopping at the nanosecond limit.
  i128 N = float_to_i128(std::trunc(n));
  // Division truncates here as well, so the nanoseconds left over have the sign of N and stay
  // below one second in size, which makes their cast to 64 bits lossless.
  i128 secs = N / kNanosPerSecond;
  return make_duration_value(float_to_i64(M), float_to_i64(D), saturate_i64(secs),
                             static_cast<int64_t>(N - secs * kNanosPerSecond));
}

Result<Value, std::string> add_durations(char op, const Value& left, const Value& right) {
  DurationFields a = duration_from_value(left), b = duration_from_value(right);
  DurationFields r;
  // The single | evaluates all four calls, so every field of r is written before `folded` reads
  // the seconds and nanoseconds. The builtins store the wrapped result even when they report an
  // overflow.
  bool overflow = op == '-' ? (__builtin_sub_overflow(a.months, b.months, &r.months) |
                               __builtin_sub_overflow(a.days, b.days, &r.days) |
                               __builtin_sub_overflow(a.seconds, b.seconds, &r.seconds) |
                               __builtin_sub_overflow(a.nanos, b.nanos, &r.nanos))
                            : (__builtin_add_overflow(a.months, b.months, &r.months) |
                               __builtin_add_overflow(a.days, b.days, &r.days) |
                               __builtin_add_overflow(a.seconds, b.seconds, &r.seconds) |
                               __builtin_add_overflow(a.nanos, b.nanos, &r.nanos));
  // The nanoseconds fold into the seconds; that must fit as well.
  i128 folded =
      floor_div(static_cast<i128>(r.seconds) * kNanosPerSecond + r.nanos, kNanosPerSecond);
  // Catches sums whose fields fit one by one but not together: seconds at the 64-bit maximum plus
  // 1,000,000,000 nanoseconds fold to one second too many.
  if (overflow || folded != saturate_i64(folded))
    return err(std::string("ArithmeticError: duration overflow in ") +
               (op == '-' ? "subtraction" : "addition"));
  return make_duration_value(r.months, r.days, r.seconds, r.nanos);
}

// The result is negative when the left date is the earlier one, and is held in days alone, never
// in months: 2015-03-01 minus 2015-02-01 gives 28 days.
Result<Value, std::string> days_between_dates(const Value& left, const Value& right) {
  Date l = DADAVID_TRY(date_from_fields(left));
  Date r = DADAVID_TRY(date_from_fields(right));
  return make_duration_value(0, days_from_civil(l) - days_from_civil(r), 0, 0);
}

Result<Date, std::string> add_months_days(const Date& date, i128 months, i128 days) {
  Date moved = date;
  // Counts months from year 0 with January as 0, so one division carries the year in either
  // direction. 2015-01 minus one month is 24,179, which splits into year 2014 and month index 11,
  // December; floor division keeps the index in 0-11 for negative years too.
  i128 total = static_cast<i128>(date.year) * 12 + (date.month - 1) + months;
  i128 year = floor_div(total, 12);
  // Months that carry the year out of range fail like days that do: leaving
  // the date where it was would answer with a date that is plainly wrong.
  if (year < kMinYear || year > kMaxYear) return err(date_overflow_message());
  moved.year = static_cast<int64_t>(year);
  moved.month = static_cast<int>(total - year * 12) + 1;
  // 2015-01-31 plus one month becomes 2015-02-28. The days are added after this clamp, so one
  // month and one day give 2015-03-01.
  moved.day = std::min(date.day, days_in_month(moved.year, moved.month));
  if (days > kMaxShiftDays || days < -kMaxShiftDays) return err(date_overflow_message());
  auto out = add_days(moved, days);
  if (!out) return err(date_overflow_message());
  return *out;
}

// The sign is applied after widening to 128 bits, because the most negative 64-bit number has no
// 64-bit negation. The bound on the seconds is tested ahead of the switch, so it holds for dates
// and times of day as well.
Result<Value, std::string> shift_by_duration(const Value& instant, const Value& duration,
                                             int sign) {
  auto kind = temporal_kind_of(instant);
  if (!is_instant(kind)) return err(std::string("TypeError: not a temporal instant"));
  DurationFields f = duration_from_value(duration);
  i128 secs = static_cast<i128>(f.seconds) * sign;
  if (secs > kMaxShiftSeconds || secs < -kMaxShiftSeconds)
    return err(shift_overflow_message(*kind, sign));
  i128 shift = (static_cast<i128>(f.seconds) * kNanosPerSecond + f.nanos) * sign;

  switch (*kind) {
    case TemporalKind::Date: {
      // Truncating division rounds toward zero for both signs: 90,000 seconds move the date by one
      // day, -90,000 by minus one, and 3,600 not at all. The duration's nanoseconds are not
      // counted.
      Date date = DADAVID_TRY(date_from_fields(instant));
      // Whole days of the seconds count; the rest of a day is dropped.
      Date moved =
          DADAVID_TRY(add_months_days(date, static_cast<i128>(f.months) * sign,
                                      static_cast<i128>(f.days) * sign + secs / kSecondsPerDay));
      return make_date_value(moved);
    }
    // Only the exact part moves a time of day; the duration's months and days have no effect.
    case TemporalKind::Time:
    case TemporalKind::LocalTime:
      return make_time_value(shift_time_of_day(time_from_fields(instant), shift),
                             text_field(instant, "timezone"), *kind);
    default:
      return shift_datetime(instant, *kind, f, sign, shift);
  }
}

std::optional<Result<Value, std::string>> temporal_arith(char op, const Value& left,
                                                         const Value& right) {
  auto kl = temporal_kind_of(left), kr = temporal_kind_of(right);
  if (!kl && !kr) return std::nullopt;
  // Tests the date ahead of the shift, so that invalid date fields give nullopt instead of the
  // error shift_by_duration would return. Kinds without a date pass.
  auto dates_valid = [](const Value& v, const std::optional<TemporalKind>& k) {
    return !date_bearing(k) || date_from_fields(v).ok();
  };
  switch (op) {
    case '*':
      if (is_duration(kl) && right.is_number()) return scale_duration(left, right.to_double());
      if (left.is_number() && is_duration(kr)) return scale_duration(right, left.to_double());
      return std::nullopt;
    case '/':
      // Division is scaling by the reciprocal in doubles, so an integer divisor does not truncate.
      if (is_duration(kl) && right.is_number())
        return scale_duration(left, 1.0 / right.to_double());
      return std::nullopt;
    case '+':
      if (is_duration(kl) && is_duration(kr)) return add_durations('+', left, right);
      if (is_instant(kl) && is_duration(kr) && dates_valid(left, kl))
        return shift_by_duration(left, right, +1);
      // The operands are swapped because shift_by_duration takes the instant first. Minus has no
      // such case: a duration minus an instant gives nullopt.
      if (is_duration(kl) && is_instant(kr) && dates_valid(right, kr))
        return shift_by_duration(right, left, +1);
      return std::nullopt;
    case '-':
      if (is_duration(kl) && is_duration(kr)) return add_durations('-', left, right);
      // Two times of day are not date-bearing, so their difference falls through to nullopt.
      if (date_bearing(kl) && date_bearing(kr)) {
        if (!dates_valid(left, kl) || !dates_valid(right, kr)) return std::nullopt;
        return days_between_dates(left, right);
      }
      if (is_instant(kl) && is_duration(kr) && dates_valid(left, kl))
        return shift_by_duration(left, right, -1);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace dadavid::cypher::temporal
