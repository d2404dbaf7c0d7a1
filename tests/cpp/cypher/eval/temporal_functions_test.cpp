// The temporal and clock functions' dispatch: names, arities, which
// arguments are evaluated, null rules, the epoch constructors' own checks,
// and timestamp().
//
// The temporal value library is not linked into this build: every call that
// reaches it answers kTemporalUnavailable, which the cases below expect
// wherever the value itself would be the library's.
#include <gtest/gtest.h>

#include <chrono>

#include "cypher/eval/messages.h"
#include "eval/function_cases.h"

namespace dadavid::cypher::testing {
namespace {

const std::string kUnavailable = "error: " + std::string(msg::kTemporalUnavailable);

TEST(TemporalFunctions, ConstructorsAndClocks) {
  expect_cases({
      {"date()", kUnavailable},
      {"date('2024-03-01')", kUnavailable},
      // Only the first argument is evaluated.
      {"date('2024-03-01', 1 / 0)", kUnavailable},
      {"DateTime(1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"localtime.statement()", kUnavailable},
      {"date.statement('Europe/Paris')", kUnavailable},
      {"date.statement(null)", "null"},
      {"datetime.realtime(null, 1 / 0)", "null"},
      {"time.transaction(1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"duration()", "null"},
      {"duration('P1D')", kUnavailable},
      {"duration(null, 1 / 0)", kUnavailable},
  });
}

TEST(TemporalFunctions, TruncateAndDurationArities) {
  expect_cases({
      {"datetime.truncate()", "error: datetime.truncate() requires at least 1 argument"},
      {"Date.Truncate()", "error: date.truncate() requires at least 1 argument"},
      {"datetime.truncate('day')", kUnavailable},
      {"localtime.truncate('hour', null, {}, 1 / 0)", kUnavailable},
      {"time.truncate(1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"duration.between(1)", "error: duration.between() requires 2 arguments"},
      {"duration.inMonths()", "error: duration.inmonths() requires 2 arguments"},
      {"duration.inDays(1, null)", "null"},
      {"duration.inSeconds(null, 1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"duration.between(1, 2, 1 / 0)", kUnavailable},
  });
}

TEST(TemporalFunctions, EpochConstructorsCheckTheirArguments) {
  expect_cases({
      {"datetime.fromepoch(0, 0)", kUnavailable},
      {"datetime.fromepoch(null, 5)", "null"},
      {"datetime.fromepoch(5, null)", "null"},
      {"datetime.fromepoch(0, 1.0)", "error: datetime.fromepoch() nanoseconds must be an integer"},
      {"datetime.fromepoch('0', 1)", "error: datetime.fromepoch() seconds must be an integer"},
      {"datetime.fromepoch(0, -1)", "error: datetime.fromepoch() timestamp out of range"},
      {"datetime.fromepoch(0, 2000000000)", "error: datetime.fromepoch() timestamp out of range"},
      {"datetime.fromepoch(0, 1999999999)", kUnavailable},
      // 2^32 + 5 nanoseconds are out of range, not 5 nanoseconds.
      {"datetime.fromepoch(0, 4294967301)", "error: datetime.fromepoch() timestamp out of range"},
      {"datetime.fromepoch(0)", "error: datetime.fromepoch() requires 2 arguments"},
      {"datetime.fromEpoch(0, 0, 1 / 0)", kUnavailable},
      {"datetime.fromepochmillis()", "error: datetime.fromepochmillis() requires 1 argument"},
      {"datetime.fromepochmillis(null)", "null"},
      {"datetime.fromepochmillis('5')",
       "error: datetime.fromepochmillis() argument must be an integer"},
      {"datetime.fromepochmillis(1.0)",
       "error: datetime.fromepochmillis() argument must be an integer"},
      {"DATETIME.FROMEPOCHMILLIS(-1)", kUnavailable},
      {"datetime.fromEpochMillis(-9223372036854775807 - 1)", kUnavailable},
  });
}

TEST(TemporalFunctions, Timestamp) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto parsed = parse_expression("timestamp()");
  ASSERT_TRUE(parsed.ok());
  auto r = eval_expr_row(EvalEnv{}, Row{}, **parsed);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->is_u64());
  EXPECT_GE(static_cast<int64_t>(r->as_u64()), before);
  EXPECT_LE(static_cast<int64_t>(r->as_u64()), before + 60'000);
  EXPECT_EQ(eval_text("timestamp(1)"), "error: timestamp() requires exactly 0 arguments");
}

}  // namespace
}  // namespace dadavid::cypher::testing
