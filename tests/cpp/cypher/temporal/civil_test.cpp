// The 64-bit calendar: day numbers, ISO weeks and the supported range.
#include "cypher/temporal/civil.h"

#include <gtest/gtest.h>

#include <random>

namespace dadavid::cypher::temporal {
namespace {

// Checks the calendar arithmetic that maps dates to day numbers counted from 1970-01-01 and back.
// Known dates pin the numbering, and conversions in both directions must then agree with each
// other. The plain functions keep to the supported years and give no value outside them, while the
// wide ones carry fields over and reach far beyond.
TEST(Civil, DayNumbersRoundTripOverTheSupportedYears) {
  EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
  EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
  // The last day before year 0, which the numbering includes.
  EXPECT_EQ(days_from_civil({-1, 12, 31}), -719529);
  EXPECT_EQ(civil_from_days(min_epoch_day()), (Date{kMinYear, 1, 1}));
  EXPECT_EQ(civil_from_days(max_epoch_day()), (Date{kMaxYear, 12, 31}));
  // A fixed seed draws the same days on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> day(min_epoch_day(), max_epoch_day());
  for (int i = 0; i < 20000; ++i) {
    int64_t d = day(rng);
    Date c = civil_from_days(d);
    ASSERT_TRUE(is_valid_date(c.year, c.month, c.day)) << d;
    ASSERT_EQ(days_from_civil(c), d);
    // Adding one to the day number and stepping the date must agree, also across month and year
    // ends.
    ASSERT_EQ(civil_from_days(d + 1), *add_days(c, 1));
  }
}

TEST(Civil, WideDayNumbersCarryOutOfRangeFields) {
  // Month 13 is January of the next year. Below, month 0 is December 2023 and its day 0 is the day
  // before December 1, November 30.
  EXPECT_EQ(days_from_civil_wide(2024, 13, 1), days_from_civil({2025, 1, 1}));
  EXPECT_EQ(days_from_civil_wide(2024, 3, 0), days_from_civil({2024, 2, 29}));
  EXPECT_EQ(days_from_civil_wide(2024, 0, 0), days_from_civil({2023, 11, 30}));
  EXPECT_EQ(days_from_civil_wide(2024, 2, 30), days_from_civil({2024, 3, 1}));
  // Far beyond the supported years: exact, and back again.
  i128 far = days_from_civil_wide(INT64_MAX, 12, 31);
  WideDate back = civil_from_days_wide(far);
  EXPECT_TRUE(back.year == INT64_MAX && back.month == 12 && back.day == 31);
}

// Weeks start on Monday (1), and a week belongs to the year that holds its Thursday. Friday
// 2021-01-01 therefore falls in week 53 of 2020.
TEST(Civil, IsoWeeks) {
  const struct {
    Date date;
    int64_t week_year;
    int week;
    int weekday;
  } cases[] = {
      {{2021, 1, 1}, 2020, 53, 5},  {{2019, 12, 30}, 2020, 1, 1}, {{2024, 1, 4}, 2024, 1, 4},
      {{2015, 7, 21}, 2015, 30, 2}, {{2008, 12, 29}, 2009, 1, 1}, {{2010, 1, 3}, 2009, 53, 7},
  };
  for (const auto& c : cases) {
    IsoWeek w = iso_week_of(c.date);
    EXPECT_EQ(w.year, c.week_year) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    EXPECT_EQ(w.week, c.week);
    EXPECT_EQ(iso_weekday(days_from_civil(c.date)), c.weekday);
    EXPECT_EQ(iso_week_date_days(c.week_year, c.week, c.weekday), days_from_civil(c.date));
  }
  EXPECT_EQ(iso_weeks_in_year(2015), 53);
  EXPECT_EQ(iso_weeks_in_year(2016), 52);
  EXPECT_EQ(iso_weeks_in_year(2020), 53);
  EXPECT_FALSE(iso_week_date_days(2016, 53, 1));
  EXPECT_FALSE(iso_week_date_days(2015, 1, 8));
  EXPECT_FALSE(iso_week_date_days(kMinYear - 2, 1, 1));
  // Either answer passes: no day at all, or one inside the range.
  EXPECT_FALSE(iso_week_date_days(kMaxYear, 53, 7).has_value() &&
               *iso_week_date_days(kMaxYear, 53, 7) > max_epoch_day());
}

TEST(Civil, RangeAndOrdinals) {
  EXPECT_TRUE(is_valid_date(2024, 2, 29));
  EXPECT_FALSE(is_valid_date(2023, 2, 29));
  EXPECT_FALSE(is_valid_date(kMaxYear + 1, 1, 1));
  // Cut to 32 bits, this day would become 1 and look valid.
  EXPECT_FALSE(is_valid_date(2024, 1, int64_t{1} << 32 | 1));  // never cut to 32 bits
  EXPECT_TRUE(is_leap_year(0) && is_leap_year(-4) && !is_leap_year(1900) && is_leap_year(2000));
  // The first six months of 2015 have 181 days, so day 202 is July 21.
  EXPECT_EQ(ordinal_date_days(2015, 202), days_from_civil({2015, 7, 21}));
  EXPECT_FALSE(ordinal_date_days(2015, 366));
  EXPECT_EQ(day_of_year({2024, 12, 31}), 366);
  EXPECT_FALSE(add_days({kMaxYear, 12, 31}, 1));
}

TEST(Civil, Saturation) {
  EXPECT_EQ(float_to_i64(1e30), INT64_MAX);
  EXPECT_EQ(float_to_i64(-1e30), INT64_MIN);
  EXPECT_EQ(float_to_i64(std::nan("")), 0);
  // Fractions are dropped toward zero, not rounded down to -3.
  EXPECT_EQ(float_to_i64(-2.9), -2);
  EXPECT_EQ(saturate_i64(static_cast<i128>(INT64_MAX) + 1), INT64_MAX);
  EXPECT_EQ(i128_text(-static_cast<i128>(INT64_MAX) * 10), "-92233720368547758070");
}

}  // namespace
}  // namespace dadavid::cypher::temporal
