// Day-number arithmetic after the era method: 400-year eras of 146097 days,
// years counted from March so that the leap day ends the year, and the
// offset 719468 from 0000-03-01 to 1970-01-01.
#include "cypher/temporal/civil.h"

#include <cmath>
#include <limits>

namespace dadavid::cypher::temporal {

namespace {

constexpr int64_t kDaysPerEra = 146097;
constexpr int64_t kEpochShift = 719468;

// A template so that the 64-bit and 128-bit forms share one formula. For 1970-01-01 the shifted
// year is 1969, era 4, year of era 369 and day of year 306, which adds up to 719,468 and so to day
// 0.
template <class I>
constexpr I days_from_civil_t(I y, I m, I d) {
  // January and February count as the last months of the year before.
  y -= m <= 2;
  // Subtracting 399 first turns truncating division into floor division: year -1 falls in era -1
  // as its year 399, so yoe stays in 0-399.
  const I era = (y >= 0 ? y : y - 399) / 400;
  const I yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 0 for
  // March, 31 for April, 61 for May.
  const I doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const I doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPerEra + doe - kEpochShift;
}

// The inverse of days_from_civil_t; the two must keep the same era length and epoch shift.
template <class I>
void civil_from_days_t(I z, I& y, int& m, int& d) {
  z += kEpochShift;
  const I era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
  const I doe = z - era * kDaysPerEra;
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096, they leave 145,999 and so year 399, where a plain division would give 400.
  const I yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const I doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const I mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March-based year: January and February belong to the next calendar year.
  y = yoe + era * 400 + (m <= 2);
}

constexpr int64_t kMinEpochDay = days_from_civil_t<int64_t>(kMinYear, 1, 1);
constexpr int64_t kMaxEpochDay = days_from_civil_t<int64_t>(kMaxYear, 12, 31);

}  // namespace

// Holds for negative years and year 0 too, since a multiple leaves remainder 0 whatever its sign;
// 2000 is a leap year, 1900 is not.
bool is_leap_year(int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The month indexes the table unchecked, so callers must pass 1-12.
int days_in_month(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

bool year_supported(int64_t year) {
  return year >= kMinYear && year <= kMaxYear;
}

bool is_valid_date(int64_t year, int64_t month, int64_t day) {
  // The month is tested before days_in_month uses it as an index and before it is cut to int.
  if (!year_supported(year) || month < 1 || month > 12 || day < 1) return false;
  return day <= days_in_month(year, static_cast<int>(month));
}

int64_t days_from_civil(const Date& d) {
  return days_from_civil_t<int64_t>(d.year, d.month, d.day);
}

i128 days_from_civil_wide(i128 year, i128 month, i128 day) {
  // Carry the month into the year first; the day then counts on from the
  // first of that month, so day 0 is the last day of the month before.
  i128 m0 = month - 1;
  // Floor division carries backwards as well: month 14 of 2015 becomes February 2016, and month 0
  // becomes December 2014.
  i128 carry = floor_div(m0, 12);
  year += carry;
  m0 -= carry * 12;
  return days_from_civil_t<i128>(year, m0 + 1, 1) + (day - 1);
}

Date civil_from_days(int64_t days) {
  Date out;
  civil_from_days_t<int64_t>(days, out.year, out.month, out.day);
  return out;
}

WideDate civil_from_days_wide(i128 days) {
  WideDate out;
  civil_from_days_t<i128>(days, out.year, out.month, out.day);
  return out;
}

int64_t min_epoch_day() {
  return kMinEpochDay;
}
int64_t max_epoch_day() {
  return kMaxEpochDay;
}
// Takes 128 bits so that callers can test a day number before they narrow it.
bool epoch_day_supported(i128 days) {
  return days >= kMinEpochDay && days <= kMaxEpochDay;
}

int iso_weekday(i128 days) {
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(floor_mod(days + 3, 7)) + 1;
}

int day_of_year(const Date& d) {
  return static_cast<int>(days_from_civil(d) - days_from_civil_t<int64_t>(d.year, 1, 1)) + 1;
}

int64_t iso_week1_monday(int64_t year) {
  // Week 1 is the week that holds January 4th.
  int64_t jan4 = days_from_civil_t<int64_t>(year, 1, 4);
  return jan4 - (iso_weekday(jan4) - 1);
}

// 2016-01-01 is a Friday whose Thursday is 2015-12-31, 364 days after January 1st, so the date
// lies in week 53 of 2015.
IsoWeek iso_week_of(const Date& d) {
  int64_t days = days_from_civil(d);
  // The week belongs to the year of its Thursday.
  int64_t thursday = days - iso_weekday(days) + 4;
  int64_t year = civil_from_days(thursday).year;
  int64_t jan1 = days_from_civil_t<int64_t>(year, 1, 1);
  return {year, static_cast<int>((thursday - jan1) / 7 + 1)};
}

// A year has 53 weeks when it holds 53 Thursdays: it starts on one, or it is a leap year that
// starts on a Wednesday.
int iso_weeks_in_year(int64_t year) {
  int jan1 = iso_weekday(days_from_civil_t<int64_t>(year, 1, 1));
  return (jan1 == 4 || (jan1 == 3 && is_leap_year(year))) ? 53 : 52;
}

std::optional<int64_t> iso_week_date_days(int64_t week_year, int64_t week, int64_t weekday) {
  // One year beyond the supported ones still has a week 1 inside them.
  if (week_year < kMinYear - 1 || week_year > kMaxYear + 1) return std::nullopt;
  if (weekday < 1 || weekday > 7 || week < 1 || week > iso_weeks_in_year(week_year))
    return std::nullopt;
  int64_t days = iso_week1_monday(week_year) + (week - 1) * 7 + (weekday - 1);
  // Still needed after the checks above, because most weeks of the two extra week years lie
  // outside the supported days.
  if (!epoch_day_supported(days)) return std::nullopt;
  return days;
}

std::optional<int64_t> ordinal_date_days(int64_t year, int64_t ordinal) {
  if (!year_supported(year) || ordinal < 1 || ordinal > (is_leap_year(year) ? 366 : 365))
    return std::nullopt;
  return days_from_civil_t<int64_t>(year, 1, 1) + ordinal - 1;
}

std::optional<Date> add_days(const Date& d, i128 days) {
  // Added in 128 bits, so a large shift reaches the range test without wrapping.
  i128 target = static_cast<i128>(days_from_civil(d)) + days;
  if (!epoch_day_supported(target)) return std::nullopt;
  return civil_from_days(static_cast<int64_t>(target));
}

std::string i128_text(i128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  // The magnitude is unsigned because the most negative 128-bit number has no positive
  // counterpart.
  unsigned __int128 mag =
      neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  char buf[48];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse; 128 bits need at most 39 of them,
  // so the buffer suffices.
  while (mag > 0) {
    buf[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  }
  std::string out;
  out.reserve(n + 1);
  if (neg) out.push_back('-');
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

int64_t saturate_i64(i128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// NaN and out-of-range values are handled first because casting them to an integer is undefined
// behaviour.
int64_t float_to_i64(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exact as a double; anything at or above it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

i128 float_to_i128(double d) {
  if (std::isnan(d)) return 0;
  constexpr double kLimit = 1.7e38;  // below 2^127
  if (d >= kLimit) return static_cast<i128>(kLimit);
  if (d <= -kLimit) return -static_cast<i128>(kLimit);
  return static_cast<i128>(d);
}

}  // namespace dadavid::cypher::temporal
