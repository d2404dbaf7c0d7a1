// The loop-variable rewrite, as statement pairs: the rewritten body must
// print exactly like the statement written with $x by hand.
#include "cypher/exec/statement/loop_variable_rewrite.h"

#include <gtest/gtest.h>

#include "cypher/parser/ast_debug.h"
#include "statement_helpers.h"

namespace dadavid::cypher::testing {
namespace {

// Parses a statement, rewrites free uses of a loop variable into a parameter and prints the
// result, so that tests can compare it with the print of a hand-written statement. Text that does
// not parse yields an "unparsed: " string, which shows up as a mismatch instead of a null
// dereference. The later tests skip this helper and work on the trees directly, to check that the
// input is untouched and that very long UNION chains can be copied.
std::string rewritten(std::string_view text, std::string_view name = "x") {
  StatementPtr s = parse_ok(text);
  if (!s) return "unparsed: " + std::string(text);
  return debug_text(variable_to_param_statement(*s, name));
}

// A plain x becomes $x, while x.name becomes $x['name'], because a property node holds a variable
// name and cannot hold a parameter. Scoping decides the rest: in reduce(x = 0, y IN x | x + y) the
// list is read outside the accumulator's scope and becomes $x, but the x in the body is the
// accumulator and stays.
TEST(LoopVariableRewriteTest, StatementsReadTheElementAsAParameter) {
  struct Case {
    const char* body;
    const char* same_as;
  } cases[] = {
      {"CREATE (:N {v: x, n: x.name, y: y.name, p: $x})",
       "CREATE (:N {v: $x, n: $x['name'], y: y.name, p: $x})"},
      {"CREATE (a:A {k: x})-[:R {w: x + 1}]->(b:B {k: [x]})",
       "CREATE (a:A {k: $x})-[:R {w: $x + 1}]->(b:B {k: [$x]})"},
      // Pattern variables, SET targets and labels keep the name.
      {"MATCH (x) WHERE x.id = 1 SET x.p = x.q + 1, x:L",
       "MATCH (x) WHERE $x['id'] = 1 SET x.p = $x['q'] + 1, x:L"},
      {"MATCH (n {id: x}) WHERE n.a > x DETACH DELETE n, x",
       "MATCH (n {id: $x}) WHERE n.a > $x DETACH DELETE n, $x"},
      {"MATCH (n {id: x.id}) WHERE n.k = x REMOVE n.tmp, x:L",
       "MATCH (n {id: $x['id']}) WHERE n.k = $x REMOVE n.tmp, x:L"},
      {"MERGE (n:N {k: x}) ON CREATE SET n.c = x ON MATCH SET n.m = x.m",
       "MERGE (n:N {k: $x}) ON CREATE SET n.c = $x ON MATCH SET n.m = $x['m']"},
      // Shadowing by comprehensions, quantifiers and REDUCE.
      {"CREATE (:N {a: [x IN l | x * 2], b: [y IN x | x + y], c: all(x IN l WHERE x > 0)})",
       "CREATE (:N {a: [x IN l | x * 2], b: [y IN $x | $x + y], c: all(x IN l WHERE x > 0)})"},
      {"CREATE (:N {a: reduce(x = 0, y IN x | x + y), b: reduce(s = x, x IN l | s + x), "
       "c: reduce(s = 0, y IN l | s + x)})",
       "CREATE (:N {a: reduce(x = 0, y IN $x | x + y), b: reduce(s = $x, x IN l | s + x), "
       "c: reduce(s = 0, y IN l | s + $x)})"},
      {"CREATE (:N {a: CASE x WHEN 1 THEN x.a ELSE x[0] END, b: x[1..x], c: x IS NULL})",
       "CREATE (:N {a: CASE $x WHEN 1 THEN $x['a'] ELSE $x[0] END, b: $x[1..$x], c: $x IS NULL})"},
      // General queries: a clause binding the name does not hide it later;
      // WITH, RETURN and REMOVE clauses are copied.
      {"UNWIND [10, 20] AS x CREATE (:N {v: x})", "UNWIND [10, 20] AS x CREATE (:N {v: $x})"},
      {"UNWIND x AS y MATCH (m {k: x}) SET m.v = y",
       "UNWIND $x AS y MATCH (m {k: $x}) SET m.v = y"},
      {"MATCH (m) WITH m, x AS z REMOVE m.x, x.p SET m.k = x",
       "MATCH (m) WITH m, x AS z REMOVE m.x, x.p SET m.k = $x"},
      // A name differing in case is another name.
      {"CREATE (:N {v: X})", "CREATE (:N {v: X})"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewritten(c.body), statement(c.same_as)) << c.body;
}

// The list of an inner FOREACH is evaluated before its variable is bound, so it is rewritten in
// both cases. The body is rewritten only when the inner variable has another name.
TEST(LoopVariableRewriteTest, NestedForeachRewritesUnlessItRebindsTheName) {
  EXPECT_EQ(rewritten("FOREACH (y IN x | CREATE (:N {a: x, b: y}))"),
            statement("FOREACH (y IN $x | CREATE (:N {a: $x, b: y}))"));
  EXPECT_EQ(rewritten("FOREACH (x IN x.list | CREATE (:N {a: x}))"),
            statement("FOREACH (x IN $x['list'] | CREATE (:N {a: x}))"));
}

TEST(LoopVariableRewriteTest, OtherKindsComeBackAsExactCopies) {
  for (const char* text : {
           "CREATE (n:N {v: x}) RETURN n, x",
           "MATCH (n) WHERE n.v = x SET n.w = x RETURN n.w",
           "MERGE (n {k: x}) RETURN n",
           "RETURN x AS a UNION RETURN x AS a UNION ALL RETURN 2 AS a",
           "CREATE INDEX FOR (n:L) ON (n.p)",
           "CREATE CONSTRAINT ON (n:L) ASSERT n.p IS UNIQUE",
       }) {
    // The same text stands on both sides, so a single x turned into $x would make them differ.
    EXPECT_EQ(rewritten(text), statement(text)) << text;
  }
}

TEST(LoopVariableRewriteTest, TheInputIsLeftAsItWas) {
  StatementPtr s = parse_ok("MATCH (n {k: x}) SET n.v = x");
  ASSERT_TRUE(s);
  // The printed form is kept from before the call, since the rewrite must build a new tree and not
  // edit this one.
  std::string before = debug_text(*s);
  Statement out = variable_to_param_statement(*s, "x");
  EXPECT_EQ(debug_text(*s), before);
  // Without this check, a rewrite that changed nothing would pass the line above.
  EXPECT_NE(debug_text(out), before);

  ExprPtr e = make_expr(Expr::Prop{"x", "k"});
  ExprPtr r = variable_to_param_expr(*e, "x");
  EXPECT_EQ(debug_text(*r),
            debug_text(*make_expr(Expr::Subscript{make_expr(Expr::Param{"x"}),
                                                  make_expr(Expr::Literal{LiteralValue("k")})})));
  // The subscript stands one level above its two leaf operands, so the rebuilt node must report a
  // height of 2.
  EXPECT_EQ(r->height(), 2u);
}

// With 200000 sides, a copy that called itself once per nested UNION could exhaust the stack.
TEST(LoopVariableRewriteTest, AUnionChainOfAnyLengthIsCopiedWithoutRecursion) {
  constexpr int kSides = 200000;
  // Side i is the query RETURN i AS a, so its number shows later where it ended up.
  auto side = [](int i) {
    Statement::Query q;
    q.return_items.push_back(ReturnItem{make_expr(Expr::Literal{i}), std::string("a"), {}});
    return std::make_unique<Statement>(std::move(q));
  };
  // Nested on the left, as q1 UNION q2 UNION q3 is.
  StatementPtr chain = side(0);
  // Each round moves the chain so far into the left of a new UNION, which leaves the last side,
  // 199999, at the top right and side 0 at the bottom left.
  for (int i = 1; i < kSides; ++i)
    chain = std::make_unique<Statement>(Statement::Union{std::move(chain), side(i), false});
  Statement copy = variable_to_param_statement(*chain, "x");
  int sides = 0;
  const Statement* at = &copy;
  // The walk goes from the top down the left links, so the right sides read 199999, 199998 and so
  // on down to 1. It stops at side 0, which is a query and not a UNION.
  while (const auto* u = at->get_if<Statement::Union>()) {
    const auto* right = u->right->get_if<Statement::Query>();
    ASSERT_TRUE(right);
    EXPECT_EQ(debug_text(*right->return_items[0].expr), std::to_string(kSides - 1 - sides));
    ++sides;
    at = u->left.get();
  }
  // The walk counts 199999 unions; the leftmost query makes up the full 200000.
  EXPECT_EQ(sides + 1, kSides);
}

}  // namespace
}  // namespace dadavid::cypher::testing
