// Syntax trees: deep copy, equality, release of trees of any depth,
// property maps and the stored form of WHERE conditions.
#include <gtest/gtest.h>

#include "cypher/parser/ast_debug.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/expr_builders.h"
#include "cypher/parser/pattern_parser.h"
#include "parse_helpers.h"

namespace dadavid::cypher {
namespace {

// The tests build trees by parsing text or through the builder functions, then clone, compare,
// measure and release them, with debug_text as the readable form to check. A recurring order is to
// clone, release the original and only then inspect the copy, so that a shared node would show up.
// The parsing helpers report a failure without ending the test: this one hands back a placeholder
// variable, parse_pattern_ok an empty pattern.
ExprPtr parse_ok(std::string_view text) {
  auto r = parse_expression(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : make_variable("parse failed");
}

TEST(Ast, ClonesAreEqualAndIndependent) {
  // The texts put child expressions in different kinds of places: a CASE operand, a property map
  // inside a pattern, the second argument of a percentile, and slices with one bound left out.
  const char* texts[] = {
      "CASE x WHEN 1 THEN 'a' ELSE null END",
      "[(a:L {k: 1, j: [2]})-[r:T*1..2 {w: 0.5}]->(b) WHERE a.x > 1 | b.name]",
      "percentileCont(x.age, 0.9) + count(DISTINCT y) - count(*)",
      "REDUCE(s = 0, x IN [1, 2] | s + x) IN {a: $p}",
      "ALL(x IN l WHERE x:A:B) AND l[1..][..2][0]",
      "EXTRACT(x IN l WHERE x > 1 | -x) STARTS WITH 'q'",
  };
  for (const char* text : texts) {
    ExprPtr original = parse_ok(text);
    ExprPtr copy = clone_expr(*original);
    EXPECT_TRUE(*copy == *original) << text;
    EXPECT_EQ(debug_text(*copy), debug_text(*original));
    EXPECT_EQ(copy->height(), original->height());
    // The text is taken while the original still lives; comparing it again after the reset shows
    // that no part of the copy depended on the released tree.
    const std::string before = debug_text(*copy);
    original.reset();
    EXPECT_EQ(debug_text(*copy), before);
  }
}

TEST(Ast, EqualityIsStructural) {
  EXPECT_TRUE(*parse_ok("a + 1") == *parse_ok("a+1"));
  // An integer and a float literal differ even when their numbers are equal.
  EXPECT_FALSE(*parse_ok("a + 1") == *parse_ok("a + 1.0"));
  // Plain floating-point comparison calls these two zeros equal, so literal equality has to look
  // at the sign as well.
  EXPECT_FALSE(*parse_ok("0.0") == *parse_ok("-0.0"));
  EXPECT_FALSE(*parse_ok("f(a)") == *parse_ok("f(a, b)"));
  EXPECT_FALSE(*parse_ok("n.x") == *parse_ok("n"));
  EXPECT_FALSE(*parse_ok("CASE WHEN a THEN 1 END") == *parse_ok("CASE WHEN a THEN 1 ELSE 2 END"));
  // Property maps compare as maps, whatever their order.
  EXPECT_TRUE(*parse_ok("[(n {a: 1, b: 2}) | n]") == *parse_ok("[(n {b: 2, a: 1}) | n]"));
  // Both maps hold the keys a, b and the values 1, 2, so a comparison of keys and values as
  // separate sets would wrongly accept them.
  EXPECT_FALSE(*parse_ok("[(n {a: 1, b: 2}) | n]") == *parse_ok("[(n {a: 2, b: 1}) | n]"));
}

TEST(Ast, HeightCountsTheLongestPath) {
  EXPECT_EQ(parse_ok("x")->height(), 1u);
  EXPECT_EQ(parse_ok("a + b * c")->height(), 3u);
  // The comprehension, f, g and x make four levels; the pattern and its property map add none of
  // their own.
  EXPECT_EQ(parse_ok("[(n {a: f(g(x))}) | 1]")->height(), 4u);
}

// Release, copy, equality and printing keep their own work lists: a tree
// far deeper than any stack allows is fine.
TEST(Ast, AMillionLevelsDeepIsNoProblem) {
  constexpr int kDepth = 1000000;
  ExprPtr e = make_variable("x");
  // Level i = 999999 is divisible by 3 and gives the outermost Not, while 999998 leaves 2 and
  // gives the Add right below it. The starting variable is one level more, hence the height kDepth
  // + 1.
  for (int i = 0; i < kDepth; ++i) {
    if (i % 3 == 0)
      e = make_expr(Expr::Not{std::move(e)});
    else
      e = make_binary(BinaryOperator::Add, std::move(e), make_literal(LiteralValue(i)));
  }
  ExprPtr copy = clone_expr(*e);
  EXPECT_TRUE(*copy == *e);
  const std::string text = debug_text(*copy);
  EXPECT_EQ(text.substr(0, 8), "Not(Add(");  // the last level is a Not
  EXPECT_EQ(copy->height(), static_cast<uint32_t>(kDepth + 1));
  e.reset();
  copy.reset();
}

TEST(Ast, LongUnionChainsReleaseWithoutRecursion) {
  auto leaf = [] {
    return std::make_unique<Statement>(Statement::Node{Statement::ImportDatabase{"p"}});
  };
  StatementPtr s = leaf();
  // Each step puts the chain so far on the right of a new Union, so the nesting grows to 300000
  // levels on one side.
  for (int i = 0; i < 300000; ++i)
    s = std::make_unique<Statement>(
        Statement::Node{Statement::Union{leaf(), std::move(s), i % 2 == 0}});
  EXPECT_EQ(s->kind(), StatementKind::Union);
  Statement::Pipeline p;
  // Moving the statement out of its pointer puts the long chain inside a pipeline held by value.
  // Its release at the end of the test has no expectation of its own: recursion there would
  // exhaust the stack.
  p.statements.push_back(std::move(*s));
  Statement pipeline{Statement::Node{std::move(p)}};
  EXPECT_EQ(pipeline.kind(), StatementKind::Pipeline);
}

TEST(Ast, PropertyMapsReplaceRepeatedKeysAndCopiesKeepOrder) {
  PropertyMap m;
  m.insert("b", make_literal(LiteralValue(1)));
  m.insert("a", make_literal(LiteralValue(2)));
  // The second "b" overwrites the value 1 with 3 and adds no entry, so the size stays 2.
  m.insert("b", make_literal(LiteralValue(3)));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(*m.find("b") == *make_literal(LiteralValue(3)));
  PropertyMap copy = clone(m);
  ASSERT_EQ(copy.size(), 2u);
  // Keys are compared position by position because map equality ignores order and would not notice
  // a reordered copy.
  for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(copy.entries()[i].key, m.entries()[i].key);
  EXPECT_TRUE(copy == m);
}

TEST(Ast, WhereClauseKeepsAComparisonOnlyWhenItsLeftSideIsNone) {
  // A condition is split into kind, left and right when its top node is a comparison whose left
  // side is not itself a bare comparison. Thus a < b < c, parsed as Lt(Lt(a, b), c), stays whole,
  // while (a = b) = c is split because the parentheses leave a __grouped__ call on the left. A
  // comparison on the right does not matter.
  const struct {
    const char* condition;
    WhereClause::Kind kind;
    const char* left;
  } cases[] = {
      {"a.x = 1", WhereClause::Kind::Eq, "a.x"},
      {"n.a + 1 >= m.b", WhereClause::Kind::Ge, "Add(n.a, 1)"},
      {"(a = b) = c", WhereClause::Kind::Eq, "__grouped__(Eq(a, b))"},
      {"a = (b = c)", WhereClause::Kind::Eq, "a"},
      {"a < b < c", WhereClause::Kind::Expr, "Lt(Lt(a, b), c)"},
      {"a.x = 1 AND b.y = 2", WhereClause::Kind::Expr, "And(Eq(a.x, 1), Eq(b.y, 2))"},
      {"NOT a = b", WhereClause::Kind::Expr, "Not(Eq(a, b))"},
      {"(n.x = 1)", WhereClause::Kind::Expr, "__grouped__(Eq(n.x, 1))"},
      {"n:Person", WhereClause::Kind::Expr, "HasLabel(n, Person)"},
  };
  for (const auto& c : cases) {
    WhereClause w = make_where_clause(parse_ok(c.condition));
    EXPECT_EQ(w.kind, c.kind) << c.condition;
    EXPECT_EQ(debug_text(w.left), c.left) << c.condition;
    // For Kind::Expr the whole condition sits in left and right is null; every other kind in the
    // table fills both sides.
    EXPECT_EQ(w.right == nullptr, c.kind == WhereClause::Kind::Expr) << c.condition;
    EXPECT_TRUE(clone(w) == w);
  }
}

Pattern parse_pattern_ok(std::string_view text) {
  auto tokens = lex_tokens(text);
  EXPECT_TRUE(tokens.ok());
  TokenInput in(text, tokens.value());
  auto p = parse_pattern(in);
  // Requiring the end of the input keeps a pattern that parsed only as a prefix of the text from
  // passing.
  EXPECT_TRUE(p && in.at_end()) << text;
  return p ? std::move(*p) : Pattern{};
}

// The executor fills procedure results into a copy of a query; the copy must
// not reach back into the cached original.
TEST(Ast, QueryCopiesAreDeep) {
  auto q = std::make_unique<Statement::Query>();
  Clause::Match match;
  match.match_clauses.push_back(MatchClause{parse_pattern_ok("(a:L {k: 1})-[:R*2]->(b)")});
  match.where_clause = make_where_clause(parse_ok("a.x = 1"));
  q->clauses.push_back(Clause{std::move(match)});
  Clause::With with;
  with.items.push_back(ReturnItem{parse_ok("a"), std::string("x"), std::nullopt});
  with.where_after = make_where_clause(parse_ok("x > 1"));
  with.limit = parse_ok("3");
  q->clauses.push_back(Clause{std::move(with)});
  q->clauses.push_back(Clause{
      Clause::Call{"dadavid.pageRank",
                   {},
                   true,
                   std::vector<YieldItem>{{"node", std::nullopt}},
                   false,
                   ResolvedCall{{"node"},
                                std::make_shared<const std::vector<std::vector<json::Value>>>(
                                    std::vector<std::vector<json::Value>>{{json::Value(7)}})}}});
  q->return_items.push_back(ReturnItem{parse_ok("b.name"), std::nullopt, std::string("b.name")});
  q->patterns.push_back(parse_pattern_ok("(a:L {k: 1})-[:R*2]->(b)"));

  Statement::Query copy = clone(*q);
  // From here on the copy stands alone, so each check below would read released memory if the
  // clone had kept a pointer into the query.
  q.reset();
  ASSERT_EQ(copy.clauses.size(), 3u);
  const auto* mc = std::get_if<Clause::Match>(&copy.clauses[0].node);
  ASSERT_TRUE(mc);
  // A single length is stored as a range with equal ends, so *2 prints as *2..2.
  EXPECT_EQ(debug_text(mc->match_clauses[0].pattern), "(a:L {k: 1})-[:R*2..2]->(b)");
  EXPECT_EQ(mc->where_clause->kind, WhereClause::Kind::Eq);
  const auto* w = std::get_if<Clause::With>(&copy.clauses[1].node);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->items[0].alias, "x");
  EXPECT_EQ(debug_text(w->where_after->left), "x");
  EXPECT_EQ(debug_text(w->limit), "3");
  const auto* call = std::get_if<Clause::Call>(&copy.clauses[2].node);
  ASSERT_TRUE(call && call->resolved && call->yields);
  EXPECT_EQ((*call->resolved->rows)[0][0], json::Value(7));
  EXPECT_EQ(debug_text(copy.return_items[0].expr), "b.name");
  EXPECT_EQ(debug_text(copy.patterns[0]), "(a:L {k: 1})-[:R*2..2]->(b)");
}

TEST(Ast, AggregateCopiesShareNothing) {
  AggregateFunction p{AggregateKind::PercentileCont, false, make_literal(LiteralValue(0.9))};
  AggregateFunction copy = clone_aggregate_function(p);
  // Dropping the original's percentile must leave the copy's own expression in place.
  p.percentile.reset();
  ASSERT_TRUE(copy.percentile);
  EXPECT_EQ(debug_text(*copy.percentile), "0.9");
  // Sum has no percentile, so this clone also covers the null pointer, besides keeping the
  // DISTINCT flag.
  AggregateFunction sum{AggregateKind::Sum, true, nullptr};
  EXPECT_TRUE(clone_aggregate_function(sum).distinct);
}

}  // namespace
}  // namespace dadavid::cypher
