// duration.between, inMonths, inDays and inSeconds.
#include "cypher/temporal/duration_between.h"

#include <gtest/gtest.h>

#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using namespace testing;

// Gives the ISO text or the error message in one string; the name selects the unit that the
// difference is expressed in.
std::string between(const Value& a, const Value& b, const char* name = "duration.between") {
  auto r = duration_between(a, b, name);
  return r.ok() ? str(r.value()) : r.error();
}

TEST(DurationBetween, Cases) {
  // Months are counted first, clamped to the end of a short month, then days, then time. January
  // 31st plus one month is February 29th, and one more day reaches March 1st: P1M1D. If the
  // clamped step overshoots, the month is not counted, so up to 09:00 on February 29th it is 28
  // days and 23 hours. Whole units are cut toward zero: 36 hours are P1D, or P-1D backwards. Two
  // zoned values compare as instants; if one side has no zone, the wall clocks are compared. An
  // empty map counts as 1970-01-01.
  const struct {
    Value from, to;
    const char* name;
    const char* result;
  } cases[] = {
      {date("2024-01-31"), date("2024-03-01"), "duration.between", "P1M1D"},
      {date("2024-03-01"), date("2024-01-31"), "duration.between", "P-1M-1D"},
      {localdatetime("2024-01-01T10:00"), localdatetime("2024-01-02T09:00"), "duration.between",
       "PT23H"},
      {localdatetime("2024-01-31T10:00"), localdatetime("2024-02-29T09:00"), "duration.between",
       "P28DT23H"},
      {date("2024-01-31"), date("2024-02-29"), "duration.inmonths", "P1M"},
      {date("2024-01-31"), date("2024-02-28"), "duration.inmonths", "PT0S"},
      {datetime("2024-01-01T00:00Z"), datetime("2024-01-02T12:00Z"), "duration.indays", "P1D"},
      {datetime("2024-01-02T12:00Z"), datetime("2024-01-01T00:00Z"), "duration.indays", "P-1D"},
      {date("1000-01-01"), date("2000-01-01"), "duration.inseconds", "PT8765808H"},
      {time("10:00+01:00"), time("10:00Z"), "duration.between", "PT1H"},
      {time("10:00+01:00"), time("10:00Z"), "duration.indays", "PT0S"},
      {time("10:00"), time("09:59:59.5"), "duration.inseconds", "PT-0.5S"},
      {localdatetime("2024-06-01T12:00"), datetime("2024-06-01T12:00[Europe/Berlin]"),
       "duration.between", "PT0S"},
      // Between a date-time and a time only the times of day count.
      {datetime("2020-01-01T08:00Z"), localtime("09:30"), "duration.between", "PT1H30M"},
      {datetime("2024-07-01T12:00+02:00"), datetime("2024-07-01T10:00Z"), "duration.between",
       "PT0S"},
      {date("2024-01-01"), datetime("2024-01-01T06:00+02:00"), "duration.between", "PT6H"},
      {Value(1), Value(2), "duration.between", "PT0S"},
      {J("{}"), date("1970-01-02"), "duration.between", "P1D"},
      {date("2024-01-01"), date("2025-03-01"), "duration.DURATION.between", "P1Y2M"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(between(c.from, c.to, c.name), c.result)
        << str(c.from) << " " << str(c.to) << " " << c.name;
  // A null on one side gives a successful null, not a zero duration.
  EXPECT_TRUE(duration_between(Value(), date("2024-01-01"), "duration.between").value().is_null());
  auto secs = duration_between(date("1000-01-01"), date("2000-01-01"), "duration.inseconds");
  // A thousand years is 365242 days of 86400 seconds. As nanoseconds that would exceed 64 signed
  // bits, so the seconds have to be kept apart from the fraction.
  EXPECT_EQ(field(secs.value(), "seconds"), Value(31556908800));
}

TEST(DurationBetween, InvalidDatesUseTheirRawNumbers) {
  Value bad = J(R"({"__type__":"Date","year":2023,"month":2,"day":29})");  // is March 1st
  EXPECT_EQ(between(date("2023-02-27"), bad, "duration.indays"), "P2D");
  EXPECT_EQ(between(date("2023-02-27"), bad), "P2D");
  // Lies outside the supported years, yet the months are still counted from the raw year numbers:
  // 999999 - 262142 = 737857.
  Value beyond = date("+999999-01-01");
  EXPECT_EQ(between(date("+262142-01-01"), beyond, "duration.inmonths"), "P737857Y");
}

TEST(DurationBetween, OffsetsThatLeaveTheYearsOverflow) {
  // Valid as a wall clock, but 23:00 at -02:00 is 01:00 UTC on January 1st of 262143, so the
  // failure comes from applying the offset.
  Value far = J(R"({"__type__":"DateTime","year":262142,"month":12,"day":31,"hour":23,)"
                R"("offsetSeconds":-7200,"timezone":"-02:00"})");
  std::string r = between(datetime("2024-01-01T00:00Z"), far);
  EXPECT_NE(r.find("overflow"), std::string::npos) << r;
  // The offset is the largest signed 64-bit number; the difference must report an overflow and not
  // wrap into a plausible duration.
  Value huge = J(R"({"__type__":"Time","offsetSeconds":9223372036854775807})");
  r = between(time("10:00"), huge);
  EXPECT_NE(r.find("overflow"), std::string::npos) << r;
}

TEST(CalendarDifference, SignsEveryField) {
  // Day 0 at 10:00 and day 40 at 09:00. Counted from 1970-01-01, one month leads to February 1st,
  // eight days to February 9th at 10:00, and 23 hours to February 10th at 09:00. The later clock
  // time is the smaller one, so a day has to be borrowed, and swapping the arguments must negate
  // each field.
  WallInstant a{0, 10 * 3600 * kNanosPerSecond}, b{40, 9 * 3600 * kNanosPerSecond};
  CalendarDifference fwd = calendar_difference(a, b), back = calendar_difference(b, a);
  EXPECT_EQ(fwd.months, 1);
  EXPECT_EQ(fwd.days, 8);
  EXPECT_EQ(fwd.seconds, 23 * 3600);
  EXPECT_EQ(back.months, -1);
  EXPECT_EQ(back.days, -8);
  EXPECT_EQ(back.seconds, -23 * 3600);
}

}  // namespace
}  // namespace dadavid::cypher::temporal
