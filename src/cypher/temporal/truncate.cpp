/*
 * Cuts the date and the time of day of a temporal value separately, applies the overrides to each
 * part and joins them into the kind the function name asks for. A value that has only a time of
 * day skips the date steps. Overrides come after the cut, so they set components of the result and
 * are not cut themselves. The helpers compare unit names exactly and depend on truncate_temporal
 * having lowercased the unit first. Errors travel back as message texts through DADAVID_TRY, and
 * no state is kept between calls.
 */
#include "cypher/temporal/truncate.h"

#include "cypher/temporal/component_maps.h"
#include "cypher/temporal/constructors.h"
#include "cypher/temporal/map_fields.h"
#include "cypher/temporal/temporal_value.h"

namespace dadavid::cypher::temporal {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Units that leave the date whole. truncate_temporal uses this to decide whether date overrides
// apply at all.
bool is_time_unit(std::string_view u) {
  return u == "hour" || u == "minute" || u == "second" || u == "millisecond" ||
         u == "microsecond" || u == "nanosecond";
}

std::string week_overflow_message() {
  return "ArithmeticError: date arithmetic overflow: the week of the date starts or ends "
         "outside the supported years";
}

// The date cut to a unit of a day or more. A first day that cannot be
// represented leaves the date as it was, except for weeks, which fail.
Result<Date, std::string> truncate_date(const Date& d, std::string_view u) {
  auto first_of_year = [&](int64_t year) { return Date{year, 1, 1}; };
  // Integer division drops the lower digits of the year: 1984 gives 1000 here, 1900 for a century
  // and 1980 for a decade.
  if (u == "millennium") return first_of_year(d.year / 1000 * 1000);
  if (u == "century") return first_of_year(d.year / 100 * 100);
  if (u == "decade") return first_of_year(d.year / 10 * 10);
  if (u == "year") return first_of_year(d.year);
  // Months count from 1, so the shift to 0 must come before the division: August gives 7 / 3 * 3 +
  // 1 = 7, the first month of its quarter.
  if (u == "quarter") return Date{d.year, (d.month - 1) / 3 * 3 + 1, 1};
  if (u == "month") return Date{d.year, d.month, 1};
  if (u == "weekyear") {
    // The ISO week year can differ from the calendar year around New Year, so it is taken from the
    // week of the date and not from d.year.
    int64_t monday = iso_week1_monday(iso_week_of(d).year);
    return epoch_day_supported(monday) ? civil_from_days(monday) : d;
  }
  if (u == "week") {
    int64_t days = days_from_civil(d);
    // ISO weekdays run from 1 for Monday to 7 for Sunday, so a Thursday (4) steps back three days
    // and a Monday stays put.
    int64_t monday = days - (iso_weekday(days) - 1);
    if (!epoch_day_supported(monday)) return err(week_overflow_message());
    return civil_from_days(monday);
  }
  // Reached by "day", by the time units and by unknown units: none of them changes the date.
  return d;
}

// The overrides of a "week" truncation: dayOfWeek 2 to 7 moves the Monday,
// the other entries are date overrides as usual.
Result<Date, std::string> apply_week_overrides(Date monday, const Value& overrides) {
  WeekDayOverride wd = week_day_override(overrides);
  // A dayOfWeek of 1 is already the Monday, and a value outside 1 to 7 is ignored without an
  // error. A 4 adds three days and gives the Thursday.
  if (wd.found && wd.day_of_week >= 2 && wd.day_of_week <= 7) {
    auto moved = add_days(monday, wd.day_of_week - 1);
    if (!moved) return err(week_overflow_message());
    monday = *moved;
  }
  Value rest = overrides;
  // dayOfWeek is dropped even when it was out of range, so that apply_date_overrides does not see
  // an entry already dealt with here.
  rest.erase("dayOfWeek");
  if (rest.size() == 0) return monday;
  return apply_date_overrides(monday, rest);
}

TimeOfDay truncated_time(const Value& value, std::string_view unit, const Value* overrides) {
  TimeOfDay t = truncate_time_of_day(time_from_fields(value), unit);
  return overrides ? apply_time_overrides(t, *overrides) : t;
}

// The override's timezone wins over the value's own, and "Z" stands in when neither has one.
std::string zone_of(const Value* overrides, const Value& value) {
  if (overrides)
    if (auto tz = text_field(*overrides, "timezone")) return std::string(*tz);
  return std::string(text_field(value, "timezone").value_or("Z"));
}

// Expects the lowercased function name. With no match the caller falls back to the value's own
// kind for times and to Date for the rest.
std::optional<TemporalKind> kind_named(std::string_view name) {
  if (name == "date.truncate") return TemporalKind::Date;
  if (name == "time.truncate") return TemporalKind::Time;
  if (name == "localtime.truncate") return TemporalKind::LocalTime;
  if (name == "datetime.truncate") return TemporalKind::DateTime;
  if (name == "localdatetime.truncate") return TemporalKind::LocalDateTime;
  return std::nullopt;
}

// A time-of-day result at the truncated time (with its zone when it is a
// Time).
Value time_result(const Value& value, std::string_view unit, const Value* overrides,
                  TemporalKind kind) {
  TimeOfDay t = truncated_time(value, unit, overrides);
  if (kind == TemporalKind::Time) return make_time_value(t, zone_of(overrides, value), kind);
  return make_time_value(t, std::nullopt, kind);
}

}  // namespace

TimeOfDay truncate_time_of_day(const TimeOfDay& t, std::string_view unit) {
  if (unit == "nanosecond") return t;
  // Only the remainder is removed, so nanos of a second or more survive: 1'234'567'890 becomes
  // 1'234'567'000.
  if (unit == "microsecond") return {t.seconds, t.nanos - t.nanos % 1'000};
  if (unit == "millisecond") return {t.seconds, t.nanos - t.nanos % 1'000'000};
  if (unit == "second") return {t.seconds, 0};
  // Seconds count from midnight: 45296 (12:34:56) becomes 45240 for a minute and 43200 for an
  // hour.
  if (unit == "minute") return {t.seconds - t.seconds % 60, 0};
  if (unit == "hour") return {t.seconds - t.seconds % 3600, 0};
  return {};
}

WeekDayOverride week_day_override(const Value& overrides) {
  auto dow = integer_field(overrides, "dayOfWeek");
  if (!dow) return {};
  return {true, *dow};
}

Result<Value, std::string> truncate_temporal(std::string_view name, const Value& unit_value,
                                             const Value& value,
                                             const std::optional<Value>& overrides_arg) {
  // Tested before the null value, so a unit that is not a string is an error even when the value
  // is null.
  if (!unit_value.is_string()) return err(std::string(name) + "() unit must be a string");
  const std::string unit = ascii_lower(unit_value.as_string());
  if (value.is_null()) return Value();
  auto kind = temporal_kind_of(value);
  if (!kind || *kind == TemporalKind::Duration) return value;
  // An overrides argument that is not an object counts as absent. The pointer refers into
  // overrides_arg and is valid only during this call.
  const Value* overrides = overrides_arg && overrides_arg->is_object() ? &*overrides_arg : nullptr;
  const std::optional<TemporalKind> named = kind_named(name);
  if (overrides)
    if (auto tz = text_field(*overrides, "timezone"))
      DADAVID_TRY(check_zone_text(std::string(*tz)));

  if (*kind == TemporalKind::Time || *kind == TemporalKind::LocalTime) {
    // A time has no date to build on, so a date or datetime function applied to it still returns
    // the value's own time kind.
    bool to_time = named == TemporalKind::Time || named == TemporalKind::LocalTime;
    return time_result(value, unit, overrides, to_time ? *named : *kind);
  }

  Date date = DADAVID_TRY(date_from_fields(value));
  date = DADAVID_TRY(truncate_date(date, unit));
  // Weeks need their own path because dayOfWeek counts from the Monday just found. For units of
  // hour and below, date overrides are ignored.
  if (overrides && unit == "week")
    date = DADAVID_TRY(apply_week_overrides(date, *overrides));
  else if (overrides && !is_time_unit(unit))
    date = DADAVID_TRY(apply_date_overrides(date, *overrides));
  TemporalKind result = named.value_or(TemporalKind::Date);
  switch (result) {
    case TemporalKind::Time:
    case TemporalKind::LocalTime:
      return time_result(value, unit, overrides, result);
    case TemporalKind::DateTime:
    case TemporalKind::LocalDateTime: {
      // For units of a day or more the cut time is midnight, before any time overrides.
      DateTime wall{date, truncated_time(value, unit, overrides)};
      if (result == TemporalKind::DateTime)
        return make_datetime_value(wall, zone_of(overrides, value), result);
      return make_datetime_value(wall, std::nullopt, result);
    }
    default:
      return make_date_value(date);
  }
}

}  // namespace dadavid::cypher::temporal
