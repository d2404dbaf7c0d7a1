// The arithmetic operators on temporal operands.
#include "cypher/temporal/arithmetic.h"

#include <gtest/gtest.h>

#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using namespace testing;

// The display text of op(left, right), its error, or "none" when the pair
// is not temporal arithmetic.
std::string apply(char op, const Value& l, const Value& r) {
  // The optional is the outer layer and the result the inner one, so `res` must be tested before
  // `ok()` is read. An empty optional is not an error: the pair is simply not handled here.
  auto res = temporal_arith(op, l, r);
  if (!res) return "none";
  return res->ok() ? str(res->value()) : res->error();
}

// A month step keeps the day where it can and otherwise falls back to the month's last day:
// January 31 plus P1M is February 29 in 2024 and February 28 in 2023. For P1MT2H from January 31
// at 23:00, the month leads to February 29 at 23:00 and the two hours then cross into March 1 at
// 01:00.
TEST(TemporalArith, ShiftsByDurations) {
  // A date takes just the whole days out of a time amount, cut toward zero: PT36H is 1.5 days and
  // moves it by one day in either direction, and PT23H59M does not move it. A time of day wraps at
  // midnight and ignores day amounts. Year 0 exists, so December of year -1 is followed by January
  // of year 0.
  const struct {
    Value left;
    char op;
    Value right;
    const char* result;
  } cases[] = {
      {date("2024-01-31"), '+', duration("P1M"), "2024-02-29"},
      {date("2023-01-31"), '+', duration("P1M"), "2023-02-28"},
      {date("2024-03-31"), '-', duration("P1M"), "2024-02-29"},
      {date("2024-01-31"), '+', duration("P1M1D"), "2024-03-01"},
      {date("2024-01-01"), '+', duration("PT36H"), "2024-01-02"},
      {date("2024-01-01"), '-', duration("PT36H"), "2023-12-31"},
      {date("2024-01-01"), '+', duration("PT23H59M"), "2024-01-01"},
      {date("-0001-05-15"), '+', duration("P1M"), "-0001-06-15"},
      {date("-0001-12-15"), '+', duration("P1M"), "0000-01-15"},
      {duration("P1D"), '+', date("2024-02-28"), "2024-02-29"},
      {time("23:30"), '+', duration("PT1H"), "00:30Z"},
      {time("00:30"), '-', duration("PT1H"), "23:30Z"},
      {time("10:00+02:00"), '+', duration("P1D"), "10:00+02:00"},
      {localtime("10:00:00.5"), '+', duration("PT0.75S"), "10:00:01.25"},
      {localdatetime("2024-01-01T10:00"), '+', duration("P1D"), "2024-01-02T10:00"},
      {localdatetime("2024-01-31T23:00"), '+', duration("P1MT2H"), "2024-03-01T01:00"},
      // On the wall clock: a day later keeps the time across Berlin's change.
      {datetime("2024-03-30T12:00[Europe/Berlin]"), '+', duration("PT24H"),
       "2024-03-31T12:00+02:00[Europe/Berlin]"},
      {datetime("2024-01-15T10:00+05:00"), '-', duration("PT10H30M"), "2024-01-14T23:30+05:00"},
      // A leap second stays one when nothing moves the seconds.
      {localdatetime("2016-12-31T23:59:60.5"), '+', duration("P1D"), "2017-01-01T23:59:60.5"},
  };
  // Both operands go into the failure message, as many rows share the same left side.
  for (const auto& c : cases)
    EXPECT_EQ(apply(c.op, c.left, c.right), c.result) << str(c.left) << c.op << str(c.right);
}

// A fraction of a month is carried down into days and seconds. Half a month is 15 days and 18873
// seconds, that is 5h 14m 33s, from a month of 2629746 seconds. Months and days do not borrow from
// each other, so P3M less P1M2D stays P2M-2D.
TEST(TemporalArith, DurationsAndDays) {
  // Subtracting dates counts calendar days and ignores the time of day: 01:00 less 23:00 on the
  // same day is PT0S. PT9000000H is 32.4 billion seconds, which as nanoseconds would not fit in 64
  // bits.
  const struct {
    Value left;
    char op;
    Value right;
    const char* result;
  } cases[] = {
      {duration("P1M"), '*', Value(1.5), "P1M15DT5H14M33S"},
      {duration("P1M"), '/', Value(2), "P15DT5H14M33S"},
      {Value(2), '*', duration("PT1H"), "PT2H"},
      {duration("PT1H"), '*', Value(2), "PT2H"},
      {duration("PT1S"), '/', Value(3), "PT0.333333333S"},
      {duration("P3M"), '-', duration("P1M2D"), "P2M-2D"},
      {duration("PT1H"), '+', duration("PT-0.5S"), "PT59M59.5S"},
      {date("2024-01-10"), '-', date("2024-01-01"), "P9D"},
      {datetime("2024-01-10T23:00Z"), '-', date("2024-01-01"), "P9D"},
      {datetime("2024-01-01T01:00Z"), '-', datetime("2024-01-01T23:00Z"), "PT0S"},
      // A product beyond 292 years of seconds keeps its value.
      {duration("PT3000000H"), '*', Value(3), "PT9000000H"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply(c.op, c.left, c.right), c.result) << str(c.left) << c.op;

  // Division by zero gives a value, not an error: the months stop at the largest integer and
  // nothing is carried into the days.
  Value p1m_by_zero = temporal_arith('/', duration("P1M"), Value(0))->value();
  EXPECT_EQ(field(p1m_by_zero, "months"), Value(INT64_MAX));
  EXPECT_EQ(field(p1m_by_zero, "days"), Value(0));
  // Checks the stored fields behind the display text: 5 * 3600 + 14 * 60 + 33 = 18873.
  Value scaled = temporal_arith('*', duration("P1M"), Value(1.5))->value();
  EXPECT_EQ(field(scaled, "days"), Value(15));
  EXPECT_EQ(field(scaled, "seconds"), Value(18873));
}

// The operator and the order of operands count as well as the types. A number times a duration
// works, but a number divided by one does not; dates can be subtracted, but times of day cannot.
TEST(TemporalArith, PairsThatAreNotTemporal) {
  const struct {
    Value left;
    char op;
    Value right;
  } cases[] = {
      {Value(2), '/', duration("PT1H")},
      {time("10:00"), '-', time("09:00")},
      {date("2024-01-01"), '+', date("2024-01-01")},
      {duration("PT1H"), '*', duration("PT1H")},
      {duration("PT1H"), '%', Value(2)},
      {date("2024-01-01"), '+', Value("x")},
      {Value(1), '+', Value(2)},
      // Date fields that are no date leave the pair to the evaluator's type error.
      {J(R"({"__type__":"Date","year":2023,"month":2,"day":29})"), '+', duration("P1D")},
      {J(R"({"__type__":"Date","year":2023,"month":2,"day":29})"), '-', date("2024-01-01")},
  };
  for (const auto& c : cases) EXPECT_EQ(apply(c.op, c.left, c.right), "none") << str(c.left);
}

TEST(TemporalArith, OverflowIsAMathError) {
  // About 317 million years: the duration itself can be built, and it is the shift that overflows.
  // That holds for a time of day too, although smaller shifts wrap at midnight.
  Value huge_seconds = make_duration_value(0, 0, 10'000'000'000'000'000, 0);
  // The month field is full, so one more month has nowhere to go. The row with the largest seconds
  // and 999,999,999 nanoseconds does the same through a carry: one nanosecond more would need
  // another second.
  Value max_months = make_duration_value(INT64_MAX, 0, 0, 0);
  const struct {
    Value left;
    char op;
    Value right;
  } cases[] = {
      {date("2024-01-01"), '+', huge_seconds},
      {time("10:00"), '+', huge_seconds},
      {datetime("2024-01-01T00:00Z"), '-', huge_seconds},
      {date("2024-01-01"), '+', make_duration_value(0, 1'000'000'000'000, 0, 0)},
      {max_months, '+', duration("P1M")},
      {make_duration_value(0, 0, INT64_MAX, 999'999'999), '+', duration("PT0.000000001S")},
      {date("+262142-12-31"), '+', duration("P1D")},
      {localdatetime("+262142-12-31T23:00"), '+', duration("PT1H")},
      // Months alone can carry the year out of range.
      {date("2024-01-01"), '+', make_duration_value(43'200'000, 1, 0, 0)},
      {date("2020-01-01"), '+', make_duration_value(12'000'000'000, 0, 0, 0)},
      {datetime("2020-01-01T00:00Z"), '-', make_duration_value(12'000'000'000, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    std::string r = apply(c.op, c.left, c.right);
    // The search for "overflow" also fails on "none", so these pairs must be recognised as
    // temporal arithmetic and then refused.
    EXPECT_NE(r.find("overflow"), std::string::npos) << str(c.left) << c.op << ": " << r;
    EXPECT_EQ(r.find("TypeError"), std::string::npos) << r;
  }
}

// The text shows the operands and the operator, not a wrapped result.
TEST(IntegerOverflowMessage, Text) {
  EXPECT_EQ(integer_overflow_message(INT64_MAX, '+', 1),
            "ArithmeticError: integer overflow in 9223372036854775807 + 1");
}

}  // namespace
}  // namespace dadavid::cypher::temporal
