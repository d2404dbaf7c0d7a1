// Inputs built to hurt a backtracking parser: forms that fail late and fall
// back (each level would parse its operand again), trees deeper than the
// nesting limit, and deep nesting on a thread with a small stack. Each must
// parse, or fail with the nesting message, without overflowing a stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/token_input.h"
#include "parse_helpers.h"

namespace dadavid::cypher {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The call depth of a chain of calls named `name`, each the first argument
// of the next.
int call_depth(const Expr& e, std::string_view name) {
  int depth = 0;
  const Expr* cur = &e;
  while (const auto* call = cur->get_if<Expr::FunctionCall>()) {
    if (call->name != name || call->args.empty()) break;
    ++depth;
    cur = call->args[0].get();
    if (const auto* in = cur->get_if<Expr::FunctionCall>(); in && in->name == "__in__")
      cur = in->args[1].get();
  }
  return depth;
}

TEST(ExprPathological, LateFailingFormsFallBackWithoutReparsing) {
  // any(x IN any(x IN ... l)): no WHERE anywhere, so every level is a call.
  const std::string nested_any = repeat("any(x IN ", 30) + "l" + repeat(")", 30);
  auto r = parse_expression(nested_any);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(call_depth(*r.value(), "any"), 30);

  const std::string nested_percentile = repeat("percentileDisc(", 30) + "x" + repeat(")", 30);
  auto p = parse_expression(nested_percentile);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(call_depth(*p.value(), "percentileDisc"), 30);

  // Every level fails at the very end, so every level falls back.
  const std::string unclosed = repeat("filter(x IN count(", 40) + "x";
  EXPECT_EQ(testing::parse_error(unclosed), "found end of input at " +
                                                std::to_string(unclosed.size()) + ".." +
                                                std::to_string(unclosed.size()) + " expected any");

  const std::string brackets = repeat("[x IN l[", 40) + "1" + repeat("]]", 40);
  auto b = parse_expression(brackets);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b.value()->kind(), ExprKind::ListComprehension);
}

TEST(LexerPathological, ManyUnclosedCommentsLexInOnePass) {
  const std::string text = repeat("/* x ", 100000);
  auto r = lex_tokens(text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().size(), 300000u);  // Slash, Star, Ident per opener
  auto closed = lex_tokens(repeat("/* x ", 1000) + "*/ y");
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed.value().size(), 1u);  // the first comment runs to the only "*/"
}

TEST(ExprPathological, DeepButAdmittedNestingParses) {
  auto parens = parse_expression(repeat("(", 1428) + "1" + repeat(")", 1428));
  ASSERT_TRUE(parens.ok()) << parens.error();
  EXPECT_EQ(testing::parsed(repeat("(", 1428) + "1" + repeat(")", 1428)), "1");

  std::string sum = "1";
  for (int i = 0; i < 4761; ++i) sum += "+1";
  auto chain = parse_expression(sum);
  ASSERT_TRUE(chain.ok()) << chain.error();
  EXPECT_EQ(chain.value()->height(), 4762u);

  auto lists = parse_expression(repeat("[", 5000) + repeat("]", 5000));
  ASSERT_TRUE(lists.ok()) << lists.error();
  EXPECT_EQ(lists.value()->height(), 5000u);

  auto cases = parse_expression(repeat("CASE WHEN a THEN ", 3000) + "1" + repeat(" END", 3000));
  ASSERT_TRUE(cases.ok()) << cases.error();
}

TEST(ExprPathological, ShapesThePreScanDoesNotSeeHitTheNestingLimit) {
  const std::string too_deep(kNestingTooDeep);
  const std::string shapes[] = {
      "x" + repeat(".a", 200000),
      "x" + repeat("[0]", 20000),
      "n" + repeat(":A", 20000),
      "s" + repeat(" STARTS WITH s", 20000),
      repeat("(", 20000) + "1" + repeat(")", 20000),
      repeat("- ", 20000) + "x",
  };
  for (const auto& text : shapes)
    EXPECT_EQ(testing::parse_error(text), too_deep) << text.substr(0, 40);
  // At the limit still parses: the first step makes the property read x.a,
  // each further one a subscript a level higher.
  auto at_limit = parse_expression("x" + repeat(".a", kMaxNesting));
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit.value()->height(), kMaxNesting);
  EXPECT_EQ(testing::parse_error("x" + repeat(".a", kMaxNesting + 1)), too_deep);
}

// Runs `fn` on a thread with a 256 KiB stack, far too small for thousands of
// nested parses without the stack guard.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t t;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ExprPathological, DeepNestingIsSafeOnASmallStack) {
  std::string outcome;
  on_small_stack([&] {
    auto r = parse_expression(repeat("[(", 4000) + "x" + repeat(")]", 4000));
    outcome = r.ok() ? std::to_string(r.value()->height()) : r.error();
  });
  EXPECT_EQ(outcome, "4001");
}

}  // namespace
}  // namespace dadavid::cypher
