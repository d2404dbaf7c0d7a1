// size, head, last, tail, range and coalesce: results, null rules, the
// order of range's checks and its 64-bit edges.
#include <gtest/gtest.h>

#include "eval/function_cases.h"

namespace dadavid::cypher::testing {
namespace {

// Runs small Cypher expressions through the evaluator and compares the text of each result with
// the expected text. Most tests pass a table of expression and answer to expect_cases, and one
// gives it a JSON object of parameters as well. Failures show up as text starting with "error: ",
// so a wrong argument is checked the same way as a value. The tests share no state and can run in
// any order.
TEST(ListFunctions, SizeHeadLastTail) {
  expect_cases({
      {"size('héllo')", "5"},
      {"size('')", "0"},
      {"size([])", "0"},
      {"size([[1, 2], 3])", "2"},
      {"size(null)", "null"},
      {"size(5)", "error: size() argument must be a list or string"},
      {"size({a: 1})", "error: size() argument must be a list or string"},
      {"SIZE([1])", "1"},
      {"size(1 / 0, 2)", "error: size() requires exactly 1 argument"},
      {"head([])", "null"},
      {"last([])", "null"},
      {"head([null, 1])", "null"},
      {"head([1, 2])", "1"},
      {"last([1, 2])", "2"},
      {"head(null)", "null"},
      {"tail([1])", "[]"},
      {"tail([])", "[]"},
      {"tail([1, [2], 'x'])", R"([[2],"x"])"},
      {"tail(null)", "null"},
      {"head('abc')", "error: head() requires a list argument"},
      {"last({a: 1})", "error: last() requires a list argument"},
      {"tail('abc')", "error: tail() requires a list argument"},
      {"head()", "error: head() requires exactly 1 argument"},
      {"last(1, 2)", "error: last() requires exactly 1 argument"},
      {"tail()", "error: tail() requires exactly 1 argument"},
  });
}

// The end is inclusive when a step lands on it: range(0, 10, 3) stops at 9 because 12 passes 10. A
// step pointing away from the end gives an empty list, not an error.
TEST(ListFunctions, RangeSteps) {
  expect_cases({
      {"range(1, 5)", "[1,2,3,4,5]"},
      {"range(5, 1)", "[]"},
      {"range(1, 1)", "[1]"},
      {"range(0, 10, 3)", "[0,3,6,9]"},
      {"range(5, 1, -2)", "[5,3,1]"},
      {"range(-2, 0)", "[-2,-1,0]"},
      {"range(1, 5, -1)", "[]"},
      {"range(0, 3, 0)", "error: range() step must not be zero"},
      {"range(1.0, 3)", "error: range() start must be an integer"},
      {"range(1, '3')", "error: range() end must be an integer"},
      {"range(1, 3, 1.5)", "error: range() step must be an integer"},
      {"range(1, null)", "null"},
      {"range(1, 3, null)", "null"},
      // Nulls of start and end come first: the step is never looked at.
      {"range(null, 1, 0)", "null"},
      {"range(null, 1, 1 / 0)", "null"},
      {"range(1.0, null)", "null"},
      {"range(1)", "error: range() requires 2 or 3 arguments"},
      {"range(1, 2, 3, 4)", "error: range() requires 2 or 3 arguments"},
  });
}

// The next element may not fit in 64 bits, so the loop must stop without computing it. From 0 in
// steps of 4611686018427387904, the second step would reach 9223372036854775808, one past the
// signed maximum. The same number passed as $big does not count as an integer.
TEST(ListFunctions, RangeStopsBeforeOverflow) {
  expect_cases(
      {
          {"range(9223372036854775806, 9223372036854775807)",
           "[9223372036854775806,9223372036854775807]"},
          {"range(0, 9223372036854775807, 4611686018427387904)", "[0,4611686018427387904]"},
          {"range(-9223372036854775807 - 1, -9223372036854775807, 1)",
           "[-9223372036854775808,-9223372036854775807]"},
          {"range(9223372036854775807, -9223372036854775807 - 1, -9223372036854775807 - 1)",
           "[9223372036854775807,-1]"},
          {"range(-9223372036854775807 - 1, 9223372036854775807, 9223372036854775807)",
           "[-9223372036854775808,-1,9223372036854775806]"},
          {"range($big, 1)", "error: range() start must be an integer"},
      },
      R"({"big": 9223372036854775808})");
}

TEST(ListFunctions, RangeRefusesHugeLists) {
  EXPECT_EQ(eval_text("size(range(1, 10000000))"), "10000000");
  // Both ends count, so 0 to 10000000 is 10000001 elements, one over the limit.
  EXPECT_EQ(eval_text("range(0, 10000000)"),
            "error: range() would produce more than 10000000 elements");
  // This span holds 18446744073709551615 elements, a count that overflows a signed 64-bit integer,
  // yet it must still be refused.
  EXPECT_EQ(eval_text("range(-9223372036854775807, 9223372036854775807)"),
            "error: range() would produce more than 10000000 elements");
}

// Arguments are evaluated from the left until one is not null, so a division by zero after that is
// never reached, while one before it fails the call. False and the empty list count as values.
TEST(ListFunctions, CoalesceStopsAtFirstValue) {
  expect_cases({
      {"coalesce(null, 1, 1 / 0)", "1"},
      {"coalesce()", "null"},
      {"coalesce(null, null)", "null"},
      {"coalesce(1 / 0, 1)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"coalesce(null, [], 2)", "[]"},
      {"coalesce(false)", "false"},
  });
}

}  // namespace
}  // namespace dadavid::cypher::testing
