// Boolean logic, comparison chains, the general rule for null and '^'.
#include <gtest/gtest.h>

#include "cypher/eval/binary_ops.h"
#include "eval_helpers.h"

namespace dadavid::cypher::testing {
namespace {

// A left operand that decides the result hides a failure to evaluate the right one, but not a
// wrong type: "false AND (1/0 = 1)" is false, while "false AND 1" is an error. Types are checked
// before null counts as unknown, so "null AND 1" fails too. XOR has no deciding operand, so null
// with a boolean or null is null.
TEST(BinaryOps, AndOrXor) {
  const std::vector<EvalCase> cases = {
      {"false AND (1/0 = 1)", "false"},
      {"true OR (1/0 = 1)", "true"},
      {"true AND (1/0 = 1)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"false OR (1/0 = 1)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"false AND 1", "error: TypeError: AND requires boolean operands, right operand is 1"},
      {"null AND 1", "error: TypeError: AND requires boolean operands, right operand is 1"},
      {"1 AND true", "error: TypeError: AND requires boolean operands, left operand is 1"},
      {"'a' OR true", "error: TypeError: OR requires boolean operands, left operand is \"a\""},
      {"true OR 'a'", "error: TypeError: OR requires boolean operands, right operand is \"a\""},
      {"null AND false", "false"},
      {"null AND true", "null"},
      {"true AND true", "true"},
      {"null OR true", "true"},
      {"null OR false", "null"},
      {"false OR false", "false"},
      {"null XOR true", "null"},
      {"null XOR null", "null"},
      {"true XOR false", "true"},
      {"true XOR true", "false"},
      {"1 XOR null", "error: TypeError: XOR requires boolean operands, got 1"},
      {"null XOR 1", "error: TypeError: XOR requires boolean operands, got 1"},
      {"1 XOR true", "error: TypeError: XOR requires boolean operands, got 1 XOR true"},
      {"true XOR [1]", "error: TypeError: XOR requires boolean operands, got true XOR [1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.expr), c.expected) << c.expr;
}

// A chain compares each neighbouring pair and joins the results as AND does: "1 < 3 < 2" is 1 < 3
// and 3 < 2, so false. Hence "1 < 2 = true" compares 2 with true and is false, while the brackets
// in "(1 < 2) = true" compare the first result. A false pair outweighs a null one, as in "2 < 1 <
// null".
TEST(BinaryOps, ComparisonChains) {
  const std::vector<EvalCase> cases = {
      {"1 < 2 < 3", "true"},
      {"3 > 2 > 1", "true"},
      {"1 < 3 < 2", "false"},
      {"1 = 1 = 1", "true"},
      {"2 < 1 < null", "false"},
      {"1 < null < 3", "null"},
      {"1 < 2 = true", "false"},
      {"(1 < 2) = true", "true"},
      {"1 = (2 < 3)", "false"},
      {"1 < 2 <= 2 < 3", "true"},
      // Every operand is evaluated, in source order, and the first failure wins.
      {"2 < 1 < 1/0", "error: ArithmeticError: division by zero in 1 / 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.expr), c.expected) << c.expr;
}

// Null on either side gives null before any type rule applies. '^' works in doubles, so "2 ^ 3" is
// 8.0 and 10 ^ 400 passes their range to infinity. A string operand gives null here, where '-' or
// '*' on a string and a number is a type error.
TEST(BinaryOps, NullArithmeticAndPower) {
  const std::vector<EvalCase> cases = {
      {"null + 1", "null"},
      {"'a' + null", "null"},
      {"[1] + null", "null"},
      {"null = null", "null"},
      {"2 ^ 3", "8.0"},
      {"2 ^ 0.5", "1.4142135623730951"},
      {"(-8) ^ 0.5", "{\"__type__\":\"__NaN__\"}"},
      {"10 ^ 400", "{\"__type__\":\"__Infinity__\"}"},
      {"'a' ^ 2", "null"},
      {"null ^ 2", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.expr), c.expected) << c.expr;
}

TEST(BinaryOps, CompareOpAndAndTruth) {
  // Calls the operators directly, without parsing an expression. An integer and a double of the
  // same value are equal.
  auto r = compare_op(Value(1), Value(1.0), BinaryOperator::Eq);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Value(true));
  // An operator that compares nothing comes back as an error that names it.
  auto bad = compare_op(Value(1), Value(2), BinaryOperator::Add);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not a comparison operator: Add");
  // One false settles the result although the other side is unknown; with true beside it, the
  // result stays unknown.
  EXPECT_EQ(render(and_truth(Value(), Value(false))), "false");
  EXPECT_EQ(render(and_truth(Value(), Value(true))), "null");
  // The message says which side was wrong, so the order of the arguments matters.
  EXPECT_EQ(render(and_truth(Value(1), Value(true))),
            "error: TypeError: AND requires boolean operands, left operand is 1");
  EXPECT_EQ(render(and_truth(Value(true), Value("x"))),
            "error: TypeError: AND requires boolean operands, right operand is \"x\"");
}

}  // namespace
}  // namespace dadavid::cypher::testing
