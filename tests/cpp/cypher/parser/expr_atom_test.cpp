// Atoms: literals, names, calls and the keyword forms, with the fallbacks
// that follow from trying the alternatives in order; and the forms opened by
// "[" and "{".
#include <gtest/gtest.h>

#include <cmath>

#include "cypher/parser/ast_expr.h"
#include "parse_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::Case;
using testing::parsed;

// Nearly every test is a table of expression texts and the debug text of the tree each must give.
// Since parsed() turns a failure into text starting with "error: ", a rejected input shows up as a
// plain mismatch. Many rows exist to fix which alternative wins when several could read the same
// opening tokens, and what an incomplete form turns into.
TEST(ExprAtom, LiteralsNamesAndParameters) {
  // 9223372036854775807 is the largest signed 64-bit integer. One more fits only as the negated
  // minimum, so it becomes the marker call __neg_min_int__() instead of an error. Keyword literals
  // ignore case but must match the whole word: True is a literal, truex a variable.
  const Case cases[] = {
      {"42", "42"},
      {"4.5", "4.5"},
      {"'abc'", "\"abc\""},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "__neg_min_int__()"},
      {"true", "true"},
      {"True", "true"},
      {"FALSE", "false"},
      {"null", "null"},
      {"truex", "truex"},
      {"$p", "$p"},
      {"n", "n"},
      {"COUNT", "COUNT"},
      {"`a b`", "`a b`"},
      {"(x)", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(ExprAtom, LiteralValuesKeepTheirKinds) {
  auto i = parse_expression("7");
  auto f = parse_expression("7.0");
  auto neg = parse_expression("-0.0");
  ASSERT_TRUE(i.ok() && f.ok() && neg.ok());
  EXPECT_TRUE(i.value()->get_if<Expr::Literal>()->value.is_integer());
  EXPECT_TRUE(f.value()->get_if<Expr::Literal>()->value.is_f64());
  EXPECT_FALSE(*i.value() == *f.value());
  // The sign bit is read directly because -0.0 == 0.0 holds in C++. Reaching it through
  // Expr::Literal also shows that the minus became part of the literal and not a negation around
  // it.
  EXPECT_TRUE(std::signbit(neg.value()->get_if<Expr::Literal>()->value.as_f64()));
}

TEST(ExprAtom, CallsKeepTheirNameAsWritten) {
  // An opening parenthesis after a dotted name makes the whole path the function name, so n.size()
  // is a call while a.b stays a property access. A call also wins over a keyword literal, as
  // true(1) shows.
  const Case cases[] = {
      {"toUpper(s)", "toUpper(s)"},   {"f()", "f()"},           {"f(1,)", "f(1)"},
      {"a.b.c(1, 2)", "a.b.c(1, 2)"}, {"n.size()", "n.size()"}, {"true(1)", "true(1)"},
      {"exists(x)", "exists(x)"},     {"a.b", "a.b"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(ExprAtom, ParenthesesShowOnlyAroundComparisons) {
  // The mark keeps (a < b) < c distinct from the chain a < b < c. Around AND, + and IN the
  // parentheses leave no trace, and repeated ones around a comparison leave one mark.
  const Case cases[] = {
      {"(a = b)", "__grouped__(Eq(a, b))"},
      {"(a < b)", "__grouped__(Lt(a, b))"},
      {"((a = b))", "__grouped__(Eq(a, b))"},
      {"(a AND b)", "And(a, b)"},
      {"(a + b)", "Add(a, b)"},
      {"(x IN l)", "__in__(x, l)"},
      {"(a < b) < c", "Lt(__grouped__(Lt(a, b)), c)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(ExprAtom, AggregatesAndTheCountingStar) {
  // Aggregate names match in any case and print as their kind, so count(n) becomes Count(n). The
  // star form has its own spelling, count(*), whatever was written.
  const Case cases[] = {
      {"count(*)", "count(*)"},
      {"COUNT( * )", "count(*)"},
      {"Count(*)", "count(*)"},
      {"count(n)", "Count(n)"},
      {"COUNT(DISTINCT n.x)", "Count(DISTINCT n.x)"},
      {"collect(distinct x)", "Collect(DISTINCT x)"},
      {"sum(x)", "Sum(x)"},
      {"avg(x)", "Avg(x)"},
      {"min(x)", "Min(x)"},
      {"max(x)", "Max(x)"},
      {"stdev(x)", "StDev(x)"},
      {"stDevP(x)", "StDevP(x)"},
      {"percentileDisc(x, 0.5)", "PercentileDisc(x, 0.5)"},
      {"PERCENTILECONT(x, 0.9)", "PercentileCont(x, 0.9)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// A keyword form that does not parse whole falls back to a call, then to a
// variable.
TEST(ExprAtom, IncompleteKeywordFormsFallBack) {
  // Without its WHERE, any(x IN l) is read again as a call with one IN expression as argument, and
  // REDUCE without "|" as a call with two arguments, the first being the comparison s = 0. In
  // count(distinct) the word becomes a variable because no expression follows it.
  const Case cases[] = {
      {"count()", "count()"},
      {"count(distinct)", "count(distinct)"},
      {"any(x IN l)", "any(__in__(x, l))"},
      {"filter(x IN l)", "filter(__in__(x, l))"},
      {"percentileDisc(x)", "percentileDisc(x)"},
      {"REDUCE(s = 0, x IN l)", "REDUCE(Eq(s, 0), __in__(x, l))"},
      {"case", "case"},
      {"count", "count"},
      {"where", "where"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(ExprAtom, QuantifiersAndComprehensionForms) {
  // ListComp prints variable, list, filter and projection, with "_" for a missing part; FILTER and
  // EXTRACT both produce it. EXTRACT may omit both optional parts, whereas FILTER needs its WHERE.
  // Only the first IN separates the variable, so x IN a IN b ranges over the result of a IN b.
  const Case cases[] = {
      {"ALL(x IN l WHERE x > 0)", "All(x IN l WHERE Gt(x, 0))"},
      {"all(x in l where x > 0)", "All(x IN l WHERE Gt(x, 0))"},
      {"single(y IN l WHERE y = 1)", "Single(y IN l WHERE Eq(y, 1))"},
      {"none(y IN l WHERE y)", "None(y IN l WHERE y)"},
      {"ALL(x IN a IN b WHERE p)", "All(x IN __in__(a, b) WHERE p)"},
      {"FILTER(x IN l WHERE x > 1)", "ListComp(x, l, Gt(x, 1), _)"},
      {"filter(in IN xs WHERE true)", "ListComp(in, xs, true, _)"},
      {"EXTRACT(x IN l | x * 2)", "ListComp(x, l, _, Mul(x, 2))"},
      {"EXTRACT(x IN l WHERE x > 1 | x)", "ListComp(x, l, Gt(x, 1), x)"},
      {"EXTRACT(x IN l)", "ListComp(x, l, _, _)"},
      {"REDUCE(s = 0, x IN l | s + x)", "Reduce(s, 0, x, l, Add(s, x))"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(ExprAtom, CaseExpressions) {
  // The first slot is the operand after CASE and the last one the ELSE value, "_" when absent. A
  // nested CASE takes the nearest END, and the end in n.end is a property name that closes
  // nothing.
  const Case cases[] = {
      {"CASE WHEN a THEN 1 END", "Case(_, [When(a, 1)], _)"},
      {"case when a then 1 end", "Case(_, [When(a, 1)], _)"},
      {"Case When a Then 1 End", "Case(_, [When(a, 1)], _)"},
      {"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END",
       "Case(x, [When(1, \"a\"), When(2, \"b\")], \"c\")"},
      {"CASE WHEN a = 1 OR b THEN x + 1 END", "Case(_, [When(Or(Eq(a, 1), b), Add(x, 1))], _)"},
      {"CASE WHEN a THEN CASE WHEN b THEN 1 END END",
       "Case(_, [When(a, Case(_, [When(b, 1)], _))], _)"},
      {"CASE n.end WHEN 1 THEN 2 END", "Case(n.end, [When(1, 2)], _)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(ExprAtom, MapLiteralsKeepEveryEntryInWrittenOrder) {
  // Keys and values alternate as arguments of one call, so the repeated key in {a: 1, a: 2}
  // survives with both values. Backticks around a key are removed.
  const Case cases[] = {
      {"{}", "__map__()"},
      {"{b: 1, a: 'x'}", "__map__(\"b\", 1, \"a\", \"x\")"},
      {"{a: 1, a: 2}", "__map__(\"a\", 1, \"a\", 2)"},
      {"{a: 1,}", "__map__(\"a\", 1)"},
      {"{Name: 1, match: 2}", "__map__(\"Name\", 1, \"match\", 2)"},
      {"{`my key`: 1}", "__map__(\"my key\", 1)"},
      {"{a: {b: [1]}}", "__map__(\"a\", __map__(\"b\", __list__(1)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(ExprAtom, BracketFormsAreTriedPatternThenComprehensionThenList) {
  // A pattern comprehension needs its "|" part: [(n) | n.name] is one, but [(n)] falls through to
  // a list holding n, and [p = (n)] to a list holding a comparison. Parentheses around x IN xs
  // hide the IN from the comprehension rule and give a list as well. A bare * in a relationship
  // prints as *1.., a range without an upper end.
  const Case cases[] = {
      {"[]", "__list__()"},
      {"[1, 2, 3]", "__list__(1, 2, 3)"},
      {"[1, 2, 3,]", "__list__(1, 2, 3)"},
      {"[[1, 2], []]", "__list__(__list__(1, 2), __list__())"},
      {"[x IN xs]", "ListComp(x, xs, _, _)"},
      {"[x IN xs WHERE x > 1 | x * 2]", "ListComp(x, xs, Gt(x, 1), Mul(x, 2))"},
      {"[x in xs where x > 1]", "ListComp(x, xs, Gt(x, 1), _)"},
      {"[x IN xs | x.name]", "ListComp(x, xs, _, x.name)"},
      {"[x IN a IN b]", "ListComp(x, __in__(a, b), _, _)"},
      {"[(x IN xs)]", "__list__(__in__(x, xs))"},
      {"[(n)]", "__list__(n)"},
      {"[p = (n)]", "__list__(Eq(p, n))"},
      {"[(a)-[:KNOWS]->(b) | b.name]", "PatternComp((a)-[:KNOWS]->(b), _, b.name)"},
      {"[p = (a)-->(b) WHERE b.age > 30 | p]", "PatternComp(p = (a)-->(b), Gt(b.age, 30), p)"},
      {"[(n:Person {name: 'A'}) | n]", "PatternComp((n:Person {name: \"A\"}), _, n)"},
      {"[(:Person) | 1]", "PatternComp((:Person), _, 1)"},
      {"[(n) | n.name]", "PatternComp((n), _, n.name)"},
      {"[(a)<-[r:T*2..3 {w: 1}]-(b)-[*]-(c) | r]",
       "PatternComp((a)<-[r:T*2..3 {w: 1}]-(b)-[*1..]-(c), _, r)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace dadavid::cypher
