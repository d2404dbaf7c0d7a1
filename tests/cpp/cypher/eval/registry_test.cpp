// The dispatch frame of the built-in functions: name matching, the arity
// rules and the order of checks, over both row kinds.
#include <gtest/gtest.h>

#include "cypher/eval/functions/registry.h"
#include "eval_helpers.h"

namespace dadavid::cypher::testing {
namespace {

TEST(Registry, TableIsWellFormed) {
  EXPECT_TRUE(fn::table_is_well_formed());
  auto all = fn::all_functions();
  ASSERT_FALSE(all.empty());
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1]->name, all[i]->name);
}

TEST(Registry, LowerCasesOnlyAsciiLetters) {
  EXPECT_EQ(fn::lower_ascii("ToUpper"), "toupper");
  EXPECT_EQ(fn::lower_ascii("DATE.Truncate"), "date.truncate");
  // Only A to Z: a non-ASCII capital keeps its bytes.
  EXPECT_EQ(fn::lower_ascii("ÄBC"), "Äbc");
  EXPECT_EQ(fn::lower_ascii(""), "");
}

TEST(Registry, UnknownNamesEvaluateNoArgument) {
  const std::vector<EvalCase> cases = {
      {"nosuch(1 / 0)", "error: unknown function: nosuch"},
      {"NoSuch()", "error: unknown function: nosuch"},
      {"`ÄÖ`(1)", "error: unknown function: ÄÖ"},
      {"__star__()", "error: unknown function: __star__"},
      {"`__LIST__`(1)", "[1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.expr), c.expected) << c.expr;
}

TEST(Registry, ArityIsCheckedBeforeArguments) {
  // The parser builds a parenthesised comparison as a one-argument call; a
  // call written by hand with two arguments reaches the arity check.
  const std::vector<EvalCase> cases = {
      {"`__grouped__`(1 / 0, 2)", "error: __grouped__ requires exactly 1 argument"},
      {"`__grouped__`()", "error: __grouped__ requires exactly 1 argument"},
      {"(1 = 1)", "true"},
      {"(1 < 2) < true", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.expr), c.expected) << c.expr;
}

TEST(Registry, ResolutionIsKeptPerCallSite) {
  auto parsed = parse_expression("[1, 2]");
  ASSERT_TRUE(parsed.ok());
  const Expr& call = **parsed;
  EXPECT_EQ(call.eval_memo().load(), 0u);
  EvalEnv env;
  ASSERT_TRUE(eval_expr_row(env, Row{}, call).ok());
  uint32_t kept = call.eval_memo().load();
  EXPECT_NE(kept, 0u);
  ASSERT_TRUE(eval_expr_bindings(env, Bindings{}, call).ok());
  EXPECT_EQ(call.eval_memo().load(), kept);
  // A copy of the tree resolves again on its own.
  ExprPtr copy = clone_expr(call);
  EXPECT_EQ(copy->eval_memo().load(), 0u);
}

TEST(Registry, FindFunctionHonoursFewerIsUnknown) {
  EXPECT_NE(fn::find_function("__list__", 0), nullptr);
  EXPECT_EQ(fn::find_function("__LIST__", 0), nullptr);  // callers lower first
  EXPECT_EQ(fn::find_function("", 0), nullptr);
}

}  // namespace
}  // namespace dadavid::cypher::testing
