// The temporal and clock functions' dispatch: names, arities, which
// arguments are evaluated, null rules, the epoch constructors' own checks,
// timestamp(), and one instant for every clock reading of one query. The
// values themselves are the temporal library's; they show here through
// their display texts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cypher/value/query_instant.h"
#include "eval/function_cases.h"

namespace dadavid::cypher::testing {
namespace {

// The argument 1 / 0 is a probe: it fails as soon as it is evaluated. A case that still gives a
// value with 1 / 0 in second place shows that the argument was skipped, while DateTime(1 / 0)
// shows that the first one is evaluated. A call of duration() without arguments is null and not an
// arity error. The last case compares two durations without toString, so it tests equality of the
// values and not of their texts.
TEST(TemporalFunctions, ConstructorsUseTheFirstArgumentOnly) {
  expect_cases({
      {"toString(date('2024-03-01'))", R"("2024-03-01")"},
      {"toString(date('2024-03-01', 1 / 0))", R"("2024-03-01")"},
      {"toString(localdatetime('2024-03-01T10:11'))", R"("2024-03-01T10:11")"},
      {"toString(time('10:11:12+01:00'))", R"("10:11:12+01:00")"},
      {"date(null)", "null"},
      {"date(5)", "error: date() argument must be a string or map, got 5"},
      {"DateTime(1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"duration()", "null"},
      {"toString(duration('P1D'))", R"("P1D")"},
      {"toString(duration('P1D', 1 / 0))", R"("P1D")"},
      {"duration(null)", "null"},
      {"toString(duration(duration('PT1H')))", R"("PT1H")"},
      {"duration(duration('P1M2DT3.5S')) = duration('P1M2DT3.5S')", "true"},
  });
}

// The test cannot know the time, so most cases compare two readings with each other. A null first
// argument decides the result before the second is evaluated: datetime.realtime(null, 1 / 0) is
// null, while time.transaction(1 / 0) fails.
TEST(TemporalFunctions, ClockForms) {
  // The scope has to stay open to the end of the test. It makes the separate evaluations below
  // count as one query; without it each would read the system clock and the equalities would
  // depend on timing.
  QueryInstantScope query;
  expect_cases({
      {"date() = date.statement()", "true"},
      {"date.transaction() = date.realtime()", "true"},
      {"datetime.realtime() = datetime()", "true"},
      {"localtime.statement() = localtime.transaction()", "true"},
      {"localdatetime.realtime() = localdatetime()", "true"},
      {"time.statement() = time()", "true"},
      {"date.statement('Europe/Paris') = date.statement()", "true"},
      {"date.statement(null)", "null"},
      {"datetime.realtime(null, 1 / 0)", "null"},
      {"time.transaction(1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
  });
  // One query, one instant: readings apart in time are still equal.
  std::string first = eval_text("toString(datetime.realtime())");
  // The pause lets the system clock move on, so equal texts cannot come from two readings within
  // the same millisecond.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(eval_text("toString(datetime.realtime())"), first);
}

TEST(TemporalFunctions, ClockWithoutAQueryReadsTheSystemClock) {
  // An instant left open by an earlier test would be read in place of the system clock, and the
  // test would then check the wrong path.
  ASSERT_FALSE(query_instant());
  // Only a lower bound can be given for a real clock; the machine's date must be 2024 or later.
  EXPECT_EQ(eval_text("date().year >= 2024"), "true");
  EXPECT_EQ(eval_text("datetime().timezone"), R"("Z")");
}

// Names match in any letter case, but messages show them in lower case, as for Date.Truncate().
// Truncating 2024-03-15 to the month gives 2024-03-01, and {day: 5} then moves it to 2024-03-05.
// From 2024-03-01 to 2024-04-03 is one month and two days, P1M2D. Unlike the clock forms,
// duration.inSeconds evaluates its second argument even when the first is null, so 1 / 0 fails
// there.
TEST(TemporalFunctions, TruncateAndDurations) {
  expect_cases({
      {"datetime.truncate()", "error: datetime.truncate() requires at least 1 argument"},
      {"Date.Truncate()", "error: date.truncate() requires at least 1 argument"},
      {"toString(datetime.truncate('day', datetime('2024-03-01T10:11:12Z')))",
       R"("2024-03-01T00:00Z")"},
      {"toString(date.truncate('month', date('2024-03-15'), {day: 5}))", R"("2024-03-05")"},
      {"toString(date.truncate('month', date('2024-03-15'), {day: 5}, 1 / 0))", R"("2024-03-05")"},
      {"datetime.truncate('day')", "null"},
      {"time.truncate(5)", "error: time.truncate() unit must be a string"},
      {"time.truncate(1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"duration.between(1)", "error: duration.between() requires 2 arguments"},
      {"duration.inMonths()", "error: duration.inmonths() requires 2 arguments"},
      {"toString(duration.inDays(date('2024-03-01'), date('2024-03-03')))", R"("P2D")"},
      {"toString(duration.between(date('2024-03-01'), date('2024-04-03'), 1 / 0))", R"("P1M2D")"},
      {"duration.inDays(date('2024-03-01'), null)", "null"},
      {"duration.inSeconds(null, 1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
  });
}

// At second 59 the nanoseconds may pass a full second: 1500000000 shows as 60.5. The same number
// at second 58 is out of range. The smallest 64-bit integer is written as a subtraction because
// 9223372036854775808 itself does not fit the signed type.
TEST(TemporalFunctions, EpochConstructorsCheckTheirArguments) {
  expect_cases({
      {"toString(datetime.fromepoch(0, 0))", R"("1970-01-01T00:00Z")"},
      {"toString(datetime.fromepoch(59, 1500000000))", R"("1970-01-01T00:00:60.5Z")"},
      {"datetime.fromepoch(58, 1500000000)", "error: datetime.fromepoch() timestamp out of range"},
      {"datetime.fromepoch(null, 5)", "null"},
      {"datetime.fromepoch(5, null)", "null"},
      {"datetime.fromepoch(0, 1.0)", "error: datetime.fromepoch() nanoseconds must be an integer"},
      {"datetime.fromepoch('0', 1)", "error: datetime.fromepoch() seconds must be an integer"},
      {"datetime.fromepoch(0, -1)", "error: datetime.fromepoch() timestamp out of range"},
      {"datetime.fromepoch(0, 2000000000)", "error: datetime.fromepoch() timestamp out of range"},
      // 2^32 + 5 nanoseconds are out of range, not 5 nanoseconds.
      {"datetime.fromepoch(0, 4294967301)", "error: datetime.fromepoch() timestamp out of range"},
      {"datetime.fromepoch(9223372036854775807, 0)",
       "error: datetime.fromepoch() timestamp out of range"},
      {"datetime.fromepoch(0)", "error: datetime.fromepoch() requires 2 arguments"},
      {"toString(datetime.fromEpoch(0, 0, 1 / 0))", R"("1970-01-01T00:00Z")"},
      {"datetime.fromepochmillis()", "error: datetime.fromepochmillis() requires 1 argument"},
      {"datetime.fromepochmillis(null)", "null"},
      {"datetime.fromepochmillis('5')",
       "error: datetime.fromepochmillis() argument must be an integer"},
      {"datetime.fromepochmillis(1.0)",
       "error: datetime.fromepochmillis() argument must be an integer"},
      {"toString(DATETIME.FROMEPOCHMILLIS(-1))", R"("1969-12-31T23:59:59.999Z")"},
      {"datetime.fromEpochMillis(0) = datetime.fromepochmillis(0)", "true"},
      {"datetime.fromEpochMillis(-9223372036854775807 - 1)",
       "error: datetime.fromepochmillis() timestamp out of range"},
  });
}

// The text is a normal form, not the input repeated: 90 minutes come out as one hour and 30
// minutes.
TEST(TemporalFunctions, ToStringShowsTemporalValues) {
  expect_cases({
      {"toString(date('2024-03-01'))", R"("2024-03-01")"},
      {"toString(duration('PT90M'))", R"("PT1H30M")"},
  });
}

// This goes through eval_expr_row instead of eval_text because the kind of the value, an unsigned
// integer, is checked along with its size.
TEST(TemporalFunctions, Timestamp) {
  // Taken before the evaluation and cut to whole milliseconds, so it is a lower bound for the
  // result.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto parsed = parse_expression("timestamp()");
  ASSERT_TRUE(parsed.ok());
  auto r = eval_expr_row(EvalEnv{}, Row{}, **parsed);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->is_u64());
  EXPECT_GE(static_cast<int64_t>(r->as_u64()), before);
  // A minute of room allows for a slow machine, yet a result in microseconds would still be far
  // too large.
  EXPECT_LE(static_cast<int64_t>(r->as_u64()), before + 60'000);
  EXPECT_EQ(eval_text("timestamp(1)"), "error: timestamp() requires exactly 0 arguments");
}

}  // namespace
}  // namespace dadavid::cypher::testing
