// The proleptic Gregorian calendar over 64-bit years: day numbers, ISO 8601
// weeks and days of the year, and the plain calendar values the temporal
// library computes with before it turns them into query values.
//
// Day numbers count days from 1970-01-01. The supported years are -262143 to
// 262142; the calendar functions themselves work far beyond that (the raw
// and extended forms of the query functions need it), so the wide forms take
// and give 128-bit numbers where a 64-bit one could overflow.
//
// Not here: texts, zones and the query value maps (temporal_value.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dadavid::cypher::temporal {

using i128 = __int128;

inline constexpr int64_t kMinYear = -262143;
inline constexpr int64_t kMaxYear = 262142;
inline constexpr int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr int64_t kNanosPerDay = kSecondsPerDay * kNanosPerSecond;

// A calendar date; valid dates have month 1-12 and a day within the month.
struct Date {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
  friend bool operator==(const Date&, const Date&) = default;
};

// A time of day: seconds since midnight (0-86399) and nanoseconds. During a
// leap second the seconds are those of second 59 and the nanoseconds run
// from 1,000,000,000 to 1,999,999,999.
struct TimeOfDay {
  int64_t seconds = 0;
  int64_t nanos = 0;
  int64_t total_nanos() const { return seconds * kNanosPerSecond + nanos; }
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// A date and a time of day without zone: a wall clock.
struct DateTime {
  Date date;
  TimeOfDay time;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

bool is_leap_year(int64_t year);
// Days of `month` (1-12) in `year`.
int days_in_month(int64_t year, int month);
bool year_supported(int64_t year);
// A real calendar date within the supported years. Takes 64-bit fields so
// that callers never cut a component to fit.
bool is_valid_date(int64_t year, int64_t month, int64_t day);

// Day number of a valid date of a supported year.
int64_t days_from_civil(const Date& d);
// Day number of any year, month and day numbers: months outside 1-12 carry
// into the year and days outside the month run into the neighbouring months,
// so valid dates give their true day numbers.
i128 days_from_civil_wide(i128 year, i128 month, i128 day);
// The date of a day number; the wide form for years beyond the 64-bit
// day range of `civil_from_days`.
Date civil_from_days(int64_t days);
struct WideDate {
  i128 year;
  int month;
  int day;
};
WideDate civil_from_days_wide(i128 days);

// Day numbers of the first and last supported days.
int64_t min_epoch_day();
int64_t max_epoch_day();
bool epoch_day_supported(i128 days);

// ISO day of the week of a day number: Monday = 1 to Sunday = 7.
int iso_weekday(i128 days);
// Day of the year, 1 = January 1st.
int day_of_year(const Date& d);
struct IsoWeek {
  int64_t year;
  int week;
};
IsoWeek iso_week_of(const Date& d);
int iso_weeks_in_year(int64_t year);
// Day number of the Monday of ISO week 1 of week-based year `year`.
int64_t iso_week1_monday(int64_t year);

// Day number of the ISO week date, or none when the week does not exist in
// that week-based year, the day of the week is not 1-7, or the date falls
// outside the supported years.
std::optional<int64_t> iso_week_date_days(int64_t week_year, int64_t week, int64_t weekday);
// Day number of the `ordinal`-th day of `year`, or none.
std::optional<int64_t> ordinal_date_days(int64_t year, int64_t ordinal);
// The date `days` after `d`, or none outside the supported years.
std::optional<Date> add_days(const Date& d, i128 days);

// Signed decimal text of a 128-bit integer.
std::string i128_text(i128 v);
// Clamps to the signed 64-bit range.
int64_t saturate_i64(i128 v);
// A float cut toward zero into a signed 64-bit integer: NaN gives 0, values
// beyond the range give its ends.
int64_t float_to_i64(double d);
// The same into 128 bits (no double reaches its ends in practice).
i128 float_to_i128(double d);
// Floor division and the matching non-negative remainder.
inline i128 floor_div(i128 a, i128 b) {
  i128 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline i128 floor_mod(i128 a, i128 b) {
  return a - floor_div(a, b) * b;
}

}  // namespace dadavid::cypher::temporal
