/*
 * Computes the duration from one temporal value to another, whole or in months, days or seconds
 * alone, as the function name asks. Values whose date fields make no supported date are compared
 * by raw day numbers with zones ignored. Otherwise both operands are read with their offsets, one
 * without a zone borrows from the other, and a pair with a time-only value is compared by time of
 * day. The remaining pairs become instants on the first value's clock, which calendar_difference
 * splits into months, days and time. Operands may be read only after the date check, because
 * read_operand takes the date unconditionally.
 */
#include "cypher/temporal/duration_between.h"

#include "cypher/temporal/map_fields.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/zones.h"

namespace dadavid::cypher::temporal {

namespace {

constexpr i128 kMaxOffsetSeconds = 9'223'372'036'854'775;

enum class Measure { Between, Months, Days, Seconds };

// The comparison is exact, so a name not in lower case, like any unknown name, is measured as
// Between.
Measure measure_of(std::string_view name) {
  if (name == "duration.inmonths") return Measure::Months;
  if (name == "duration.indays") return Measure::Days;
  if (name == "duration.inseconds") return Measure::Seconds;
  return Measure::Between;
}

Value zero_duration() {
  return make_duration_value(0, 0, 0, 0);
}

// A zero remainder is zero for negative years too, so -4 is a leap year just as 4 is.
bool wide_leap(i128 y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}
int wide_days_in_month(i128 y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && wide_leap(y) ? 29 : kDays[m - 1];
}

// Day number of `start` moved by `months` months, its day clamped.
i128 months_later(const WideDate& start, i128 months) {
  // Months are counted from year 0 with January as 0, and floor division keeps the month in range
  // for negative totals. One month after 2015-01-31: the total is 24181, giving year 2015 and
  // month 2, and the day is cut to 28.
  i128 total = start.year * 12 + (start.month - 1) + months;
  i128 year = floor_div(total, 12);
  int month = static_cast<int>(total - year * 12) + 1;
  int day = std::min(start.day, wide_days_in_month(year, month));
  return days_from_civil_wide(year, month, day);
}

// Seconds and nanoseconds of an exact nanosecond count, both cut toward
// zero (so both carry its sign).
Value seconds_duration(i128 nanos) {
  // For -1.5 seconds this gives -1 second and -500000000 nanoseconds.
  i128 secs = nanos / kNanosPerSecond;
  return make_duration_value(0, 0, saturate_i64(secs),
                             static_cast<int64_t>(nanos - secs * kNanosPerSecond));
}

Value difference_value(const CalendarDifference& d) {
  return make_duration_value(d.months, d.days, d.seconds, d.nanos);
}

// Values whose date fields are no supported date: their year, month and day
// numbers are used as they stand, zones are ignored.
Value raw_difference(const Value& from, const Value& to, Measure measure) {
  auto wall = [](const Value& v) {
    return WallInstant{
        days_from_civil_wide(int_field_or_zero(v, "year"), int_field_or_zero(v, "month"),
                             int_field_or_zero(v, "day")),
        time_from_fields(v).total_nanos()};
  };
  WallInstant a = wall(from), b = wall(to);
  i128 diff = (b.day - a.day) * kNanosPerDay + (b.nanos - a.nanos);
  switch (measure) {
    case Measure::Days:
      // Rounds down, unlike the whole-day count in duration_between: 36 hours backwards are -2
      // days here and -1 there.
      return make_duration_value(0, saturate_i64(floor_div(diff, kNanosPerDay)), 0, 0);
    case Measure::Seconds:
      // The nanoseconds are never negative here: -1.5 seconds becomes -2 seconds and 500000000
      // nanoseconds.
      return make_duration_value(0, 0, saturate_i64(floor_div(diff, kNanosPerSecond)),
                                 static_cast<int64_t>(floor_mod(diff, kNanosPerSecond)));
    case Measure::Months:
      // Times of day are set to zero, so only the dates decide whether a month is full.
      return make_duration_value(calendar_difference({a.day, 0}, {b.day, 0}).months, 0, 0, 0);
    case Measure::Between:
      break;
  }
  return difference_value(calendar_difference(a, b));
}

bool is_zoned(const std::optional<TemporalKind>& k) {
  return k == TemporalKind::DateTime || k == TemporalKind::Time;
}
bool is_time_kind(const std::optional<TemporalKind>& k) {
  return k == TemporalKind::Time || k == TemporalKind::LocalTime;
}
bool bears_date(const std::optional<TemporalKind>& k) {
  return k && is_date_bearing(*k);
}

// One operand as the difference reads it.
struct Operand {
  std::optional<TemporalKind> kind;
  Date date;       // 1970-01-01 unless date-bearing
  TimeOfDay time;  // midnight unless an instant kind
  int64_t offset = 0;
  std::string zone_text;  // of a zoned value
};

Operand read_operand(const Value& v) {
  Operand op;
  op.kind = temporal_kind_of(v);
  // The value is taken without a check, so callers must have ruled out bad date fields with
  // date_fields_invalid.
  if (bears_date(op.kind)) op.date = date_from_fields(v).value();
  if (op.kind && *op.kind != TemporalKind::Duration) op.time = time_from_fields(v);
  if (is_zoned(op.kind)) {
    op.offset = stored_offset_of(v).offset;
    op.zone_text = std::string(text_field(v, "timezone").value_or("Z"));
  }
  return op;
}

// A value without zone takes its offset from the other value's zone, at its
// own wall clock (its own date, or the other's when it has none).
void borrow_offset(Operand& self, const Operand& other) {
  // Acts only when exactly one side is zoned. The kind stays as it was, so calling this once in
  // each direction never lends a borrowed offset back.
  if (is_zoned(self.kind) || !is_zoned(other.kind)) return;
  DateTime wall{bears_date(self.kind) ? self.date : other.date, self.time};
  // Resolved at the borrower's own date and time, so summer time is its own: a local July
  // date-time set against a January one in Europe/Berlin gets 7200 seconds, not 3600.
  self.offset = resolve_time_zone(wall, other.zone_text).offset;
}

std::string offset_overflow_message() {
  return "ArithmeticError: duration between overflow: an offset moves the date-time outside "
         "the supported years";
}

}  // namespace

StoredOffset stored_offset_of(const Value& v) {
  if (!is_zoned(temporal_kind_of(v))) return {};
  return {true, int_field_or_zero(v, "offsetSeconds")};
}

bool date_fields_invalid(const Value& v) {
  return bears_date(temporal_kind_of(v)) && !date_from_fields(v).ok();
}

// Always measures from the earlier instant to the later and puts the sign on at the end. Swapping
// the arguments therefore only flips the signs, and the parts never have mixed signs.
CalendarDifference calendar_difference(const WallInstant& a, const WallInstant& b) {
  bool forward = a.day < b.day || (a.day == b.day && a.nanos <= b.nanos);
  const WallInstant& start = forward ? a : b;
  const WallInstant& end = forward ? b : a;
  const int sign = forward ? 1 : -1;

  WideDate s = civil_from_days_wide(start.day), e = civil_from_days_wide(end.day);
  i128 months = (e.year * 12 + e.month) - (s.year * 12 + s.month);
  // The last month is not full when the end's day comes before the start's day, the latter cut to
  // the end month's length. From 31 January to 28 February 2015 is thus one month and no days.
  if (e.day < std::min(s.day, wide_days_in_month(e.year, e.month))) --months;
  i128 days = end.day - months_later(s, months);
  i128 end_nanos = end.nanos;
  if (end.nanos < start.nanos) {
    // A smaller time of day borrows a day, and when no days are left a month has to be broken up
    // first, or the days would turn negative. From 15 January 12:00 to 15 February 11:00, one
    // month and 0 days become 31 days, then 30 days and 23 hours.
    if (days == 0) {
      --months;
      days = end.day - months_later(s, months);
    }
    --days;
    end_nanos += kNanosPerDay;
  }
  // Less than one day after the borrowing above, so the seconds fit easily and need no saturation.
  i128 time = end_nanos - start.nanos;
  return {saturate_i64(months * sign), saturate_i64(days * sign),
          static_cast<int64_t>(time / kNanosPerSecond) * sign,
          static_cast<int64_t>(time % kNanosPerSecond) * sign};
}

Result<Value, std::string> duration_between(const Value& from, const Value& to,
                                            std::string_view name) {
  if (from.is_null() || to.is_null()) return Value();
  if (!from.is_object() || !to.is_object()) return zero_duration();
  const Measure measure = measure_of(name);
  if (date_fields_invalid(from) || date_fields_invalid(to))
    return raw_difference(from, to, measure);

  Operand f = read_operand(from), t = read_operand(to);
  if (f.offset > kMaxOffsetSeconds || f.offset < -kMaxOffsetSeconds ||
      t.offset > kMaxOffsetSeconds || t.offset < -kMaxOffsetSeconds)
    return err(offset_overflow_message());
  borrow_offset(f, t);
  borrow_offset(t, f);

  if (is_time_kind(f.kind) || is_time_kind(t.kind)) {
    // With a date missing on at least one side there are no days or months to count.
    if (measure == Measure::Days || measure == Measure::Months) return zero_duration();
    // Taking each offset away puts both times on UTC: 12:00 at +02:00 and 11:00 at +01:00 are both
    // 10:00, a difference of zero. Dates play no part, even if one side has one.
    i128 diff =
        (static_cast<i128>(t.time.total_nanos()) - static_cast<i128>(t.offset) * kNanosPerSecond) -
        (static_cast<i128>(f.time.total_nanos()) - static_cast<i128>(f.offset) * kNanosPerSecond);
    return seconds_duration(diff);
  }

  // Read both wall clocks in the from value's offset.
  WallInstant a{days_from_civil(f.date), f.time.total_nanos()};
  // With the first value at +02:00 and the second at UTC, 7200 seconds are added, so 12:00 reads
  // as 14:00. Days and months are then counted on one clock.
  i128 moved = static_cast<i128>(days_from_civil(t.date)) * kNanosPerDay + t.time.total_nanos() +
               (static_cast<i128>(f.offset) - t.offset) * kNanosPerSecond;
  i128 moved_day = floor_div(moved, kNanosPerDay);
  // The shift can carry a date at the edge of the supported years beyond them, even though both
  // dates were valid before.
  if (!epoch_day_supported(moved_day)) return err(offset_overflow_message());
  WallInstant b{moved_day, static_cast<int64_t>(moved - moved_day * kNanosPerDay)};
  i128 diff = (b.day - a.day) * kNanosPerDay + (b.nanos - a.nanos);
  switch (measure) {
    case Measure::Days:
      // Cut toward zero, so only full days count in either direction.
      return make_duration_value(0, static_cast<int64_t>(diff / kNanosPerDay), 0, 0);
    case Measure::Seconds:
      return seconds_duration(diff);
    case Measure::Months:
      return make_duration_value(calendar_difference(a, b).months, 0, 0, 0);
    case Measure::Between:
      break;
  }
  return difference_value(calendar_difference(a, b));
}

}  // namespace dadavid::cypher::temporal
