// Dates from component maps and date overrides.
#include "cypher/temporal/component_maps.h"
#include "cypher/temporal/map_fields.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/text_parse.h"

namespace dadavid::cypher::temporal {

namespace {

constexpr i128 kMaxDayOffset = 106'751'991'167;  // the 64-bit nanosecond range in days

std::string num(int64_t v) {
  return std::to_string(v);
}

// A week number with at least two digits, as in 2016-W53-1.
std::string week_text(int64_t week) {
  return week >= 0 && week < 10 ? "0" + num(week) : num(week);
}

// The first day of quarter `quarter` of `year` plus `offset` days.
Result<Date, std::string> quarter_day(int64_t year, int64_t quarter, i128 offset) {
  // Quarter 3 gives month (3 - 1) * 3 + 1 = 7, so the count starts at 1 July. The caller must have
  // checked the quarter with quarter_valid first.
  Date first{year, static_cast<int>((quarter - 1) * 3 + 1), 1};
  // Only the overall range is checked, not the quarter's length: an offset of 99 from 1 January
  // 2015 runs on to 10 April.
  if (offset > kMaxDayOffset || offset < -kMaxDayOffset) return err(date_overflow_message());
  auto d = add_days(first, offset);
  if (!d) return err(date_overflow_message());
  return *d;
}

bool quarter_valid(int64_t year, int64_t quarter) {
  return quarter >= 1 && quarter <= 4 && year_supported(year);
}

// The fallback is returned unchecked, so it must already be a weekday from 1 to 7: Monday for a
// plain map, the base date's own weekday for an override.
Result<int64_t, std::string> checked_weekday(const Value& map, int64_t fallback) {
  auto dow = integer_field(map, "dayOfWeek");
  if (!dow) return fallback;
  if (*dow < 1 || *dow > 7) return err("invalid dayOfWeek: " + num(*dow));
  return *dow;
}

}  // namespace

// The forms are tried in a fixed order and the first whose fields are all present decides; fields
// of later forms are then ignored. A map with year, month and week but no day is therefore read as
// a week date, and its month plays no part.
Result<Date, std::string> date_from_map(const Value& map) {
  auto year = integer_field(map, "year");
  auto month = integer_field(map, "month");
  auto day = integer_field(map, "day");
  if (year && month && day) {
    if (!is_valid_date(*year, *month, *day))
      return err("invalid calendar date: " + num(*year) + "-" + num(*month) + "-" + num(*day));
    return Date{*year, static_cast<int>(*month), static_cast<int>(*day)};
  }
  auto ordinal = integer_field(map, "ordinalDay");
  // The second name counts only when the first gives no integer.
  if (!ordinal) ordinal = integer_field(map, "dayOfYear");
  if (year && ordinal) {
    auto days = ordinal_date_days(*year, *ordinal);
    if (!days) return err("invalid ordinal date: " + num(*year) + "-" + num(*ordinal));
    return civil_from_days(*days);
  }
  auto week = integer_field(map, "week");
  if (year && week) {
    int64_t dow = DADAVID_TRY(checked_weekday(map, 1));
    auto days = iso_week_date_days(*year, *week, dow);
    if (!days)
      return err("invalid ISO week date: " + num(*year) + "-W" + week_text(*week) + "-" + num(dow));
    return civil_from_days(*days);
  }
  auto quarter = integer_field(map, "quarter");
  if (year && quarter) {
    if (!quarter_valid(*year, *quarter)) return err("invalid quarter: " + num(*quarter));
    // Widened before 1 is taken away, so that the smallest 64-bit integer cannot overflow.
    i128 offset = static_cast<i128>(integer_field(map, "dayOfQuarter").value_or(1)) - 1;
    return quarter_day(*year, *quarter, offset);
  }
  if (year) {
    // A missing month or day counts as 1, so year 2015 with day 5 alone is 2015-01-05.
    int64_t m = month.value_or(1), d = day.value_or(1);
    if (!is_valid_date(*year, m, d))
      return err("invalid date from year: " + num(*year) + "-" +
                 std::to_string(static_cast<uint32_t>(m)) + "-" +
                 std::to_string(static_cast<uint32_t>(d)));
    return Date{*year, static_cast<int>(m), static_cast<int>(d)};
  }
  return err(std::string("date() map must include at least 'year'"));
}

// Replaces parts of the base date. The first of week, quarter and ordinalDay that is present
// decides, and without them year, month and day are replaced one by one; a missing year comes from
// the base in each case.
Result<Date, std::string> apply_date_overrides(const Date& base, const Value& map) {
  auto year = integer_field(map, "year");
  if (auto week = integer_field(map, "week")) {
    // The base's ISO week year is needed here, not its calendar year: 2016-01-01 lies in week 53
    // of 2015, so week 1 set on it gives Friday 2015-01-02.
    int64_t y = year ? *year : iso_week_of(base).year;
    int64_t dow = DADAVID_TRY(checked_weekday(map, iso_weekday(days_from_civil(base))));
    auto days = iso_week_date_days(y, *week, dow);
    if (!days) return err("invalid ISO week override: " + num(y) + "-W" + num(*week));
    return civil_from_days(*days);
  }
  if (auto quarter = integer_field(map, "quarter")) {
    int64_t y = year.value_or(base.year);
    if (!quarter_valid(y, *quarter)) return err("invalid quarter override: " + num(*quarter));
    i128 offset;
    if (auto doq = integer_field(map, "dayOfQuarter")) {
      offset = static_cast<i128>(*doq) - 1;
    } else {
      // Without dayOfQuarter the base keeps its distance from the start of its own quarter. For
      // 2015-05-20 the quarter starts in month (5 - 1) / 3 * 3 + 1 = 4, the distance is 49 days,
      // and quarter 3 gives 19 August.
      Date quarter_start{base.year, (base.month - 1) / 3 * 3 + 1, 1};
      offset = days_from_civil(base) - days_from_civil(quarter_start);
    }
    return quarter_day(y, *quarter, offset);
  }
  if (auto ordinal = integer_field(map, "ordinalDay")) {
    auto days = ordinal_date_days(year.value_or(base.year), *ordinal);
    if (!days) return err("invalid ordinalDay override: " + num(*ordinal));
    return civil_from_days(*days);
  }
  // Nothing is clamped: month 2 set on 31 January is an error, not the end of February.
  int64_t y = year.value_or(base.year);
  int64_t m = integer_field(map, "month").value_or(base.month);
  int64_t d = integer_field(map, "day").value_or(base.day);
  if (!is_valid_date(y, m, d))
    return err("invalid date override: " + num(y) + "-" + num(m) + "-" + num(d));
  return Date{y, static_cast<int>(m), static_cast<int>(d)};
}

// A "__type__" text marks the map itself as a temporal value, so this is tested before "date" is
// looked up. With a "date" entry the other fields are overrides on that base; without one they
// must make up a date themselves.
Result<Date, std::string> date_map_form(const Value& map) {
  if (text_field(map, "__type__")) return date_from_fields(map);
  const Value* entry = map.find("date");
  if (entry == nullptr) return date_from_map(map);
  Date base;
  if (entry->is_string()) {
    base = DADAVID_TRY(parse_date_string(entry->as_string()));
  } else if (entry->is_object() && text_field(*entry, "__type__")) {
    base = DADAVID_TRY(date_from_fields(*entry));
  } else {
    return err(std::string("date() 'date' field must be a temporal value"));
  }
  return apply_date_overrides(base, map);
}

}  // namespace dadavid::cypher::temporal
