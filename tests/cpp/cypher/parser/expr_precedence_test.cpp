// Operator precedence, grouping, prefix folding and the postfix forms of the
// expression grammar. Trees are compared through their debug text, where a
// bare name is a variable and Op(x, y) a binary operator.
#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::Case;
using testing::parsed;

// Operators of one level fold to the left, "^" included: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64, not 2 ^ 9
// = 512. Comparisons follow the same rule, so "a < b < c" compares the result of "a < b" with c
// and is not a range test.
TEST(ExprPrecedence, InfixLevelsGroupToTheLeft) {
  // From loosest to tightest the rows show OR, XOR, AND, and then "+", "*" and "^". Equality and
  // ordering share one level, as "a <= b = c >= d" shows. Regex match, IN and CONTAINS appear as
  // calls with reserved names such as __in__, not as binary operators.
  const Case cases[] = {
      {"2 ^ 3 ^ 2", "Pow(Pow(2, 3), 2)"},
      {"a - b - c", "Sub(Sub(a, b), c)"},
      {"a < b < c", "Lt(Lt(a, b), c)"},
      {"1 % 2 * 3 / 4", "Div(Mul(Mod(1, 2), 3), 4)"},
      {"a + b * c ^ d", "Add(a, Mul(b, Pow(c, d)))"},
      {"a OR b XOR c AND d", "Or(a, Xor(b, And(c, d)))"},
      {"a AND b XOR c OR d", "Or(Xor(And(a, b), c), d)"},
      {"a AND b OR c", "Or(And(a, b), c)"},
      {"a AND b AND c", "And(And(a, b), c)"},
      {"a <> b", "Ne(a, b)"},
      {"a != b", "Ne(a, b)"},
      {"a <= b = c >= d", "Ge(Eq(Le(a, b), c), d)"},
      {"a =~ 'x.*'", "__regex__(a, \"x.*\")"},
      {"a + b IN c", "__in__(Add(a, b), c)"},
      {"x IN [1, 2]", "__in__(x, __list__(1, 2))"},
      {"s CONTAINS 'b'", "__contains__(s, \"b\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// A NOT inside an operator negates the whole test, so there is no separate "not in" node. In "a
// NOT IN b NOT IN c" the first negated test becomes the left operand of the second.
TEST(ExprPrecedence, KeywordOperators) {
  // The string predicates bind tighter than "=" and looser than "+", whichever side they stand on.
  // Their two words are separate tokens, which is why a comment may stand between them.
  const Case cases[] = {
      {"a and b", "And(a, b)"},
      {"a And b", "And(a, b)"},
      {"x not in [1, 2]", "Not(__in__(x, __list__(1, 2)))"},
      {"x NOT CONTAINS y", "Not(__contains__(x, y))"},
      {"s STARTS WITH p", "__starts_with__(s, p)"},
      {"s ends with p", "__ends_with__(s, p)"},
      {"s NOT STARTS WITH p", "Not(__starts_with__(s, p))"},
      {"s NOT ENDS WITH p", "Not(__ends_with__(s, p))"},
      {"a NOT IN b NOT IN c", "Not(__in__(Not(__in__(a, b)), c))"},
      {"s STARTS WITH p ENDS WITH q", "__ends_with__(__starts_with__(s, p), q)"},
      {"s STARTS WITH p AND t ENDS WITH q", "And(__starts_with__(s, p), __ends_with__(t, q))"},
      {"a = b STARTS WITH c", "Eq(a, __starts_with__(b, c))"},
      {"a STARTS WITH b = c", "Eq(__starts_with__(a, b), c)"},
      {"a STARTS WITH b + c", "__starts_with__(a, Add(b, c))"},
      {"a STARTS /* between */ WITH b", "__starts_with__(a, b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// A minus before a number folds into the literal, so "-2 ^ 2" raises -2 to the power 2. Before
// other operands it becomes a subtraction from 0. NOT reaches over a comparison but stops at AND.
TEST(ExprPrecedence, PrefixOperatorsTakeEverythingTighterThanTheirOperandPower) {
  // Folding keeps the sign of "-0.0", which 0 - 0.0 would lose. 9223372036854775808 already lexes
  // to the smallest integer and negating leaves it there, so one minus or two print the same.
  const Case cases[] = {
      {"-2 ^ 2", "Pow(-2, 2)"},
      {"--1", "1"},
      {"-1.5", "-1.5"},
      {"-0.0", "-0.0"},
      {"-'a'", "Sub(0, \"a\")"},
      {"-x.y", "Sub(0, x.y)"},
      {"-true", "Sub(0, true)"},
      {"a * -b", "Mul(a, Sub(0, b))"},
      {"a - -1", "Sub(a, -1)"},
      {"-1 + 2", "Add(-1, 2)"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"- -9223372036854775808", "-9223372036854775808"},
      {"NOT a = b", "Not(Eq(a, b))"},
      {"NOT a AND b", "And(Not(a), b)"},
      {"NOT NOT a", "Not(Not(a))"},
      {"a = NOT b = c", "Eq(a, Not(Eq(b, c)))"},
      {"NOT", "NOT"},  // no operand: the keyword is a variable
      {"- - -x", "Sub(0, Sub(0, Sub(0, x)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// IS NULL takes a whole sum or negation as its operand, but only the right side of "=" or IN.
TEST(ExprPrecedence, IsNullBindsBetweenMembershipAndArithmetic) {
  // Quoted names are identifier tokens as well, so `IS` in backticks still works as the keyword.
  const Case cases[] = {
      {"NOT a IS NULL", "Not(IsNull(a))"},        {"a = b IS NULL", "Eq(a, IsNull(b))"},
      {"a + b IS NULL", "IsNull(Add(a, b))"},     {"-a IS NULL", "IsNull(Sub(0, a))"},
      {"a IN b IS NULL", "__in__(a, IsNull(b))"}, {"x IS NOT NULL", "IsNotNull(x)"},
      {"x is not null", "IsNotNull(x)"},          {"x IS\n/* c */ NOT // d\n NULL", "IsNotNull(x)"},
      {"x `IS` `NOT` `NULL`", "IsNotNull(x)"},    {"x IS NULL IS NULL", "IsNull(IsNull(x))"},
      {"x IS NULL AND y", "And(IsNull(x), y)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// Only the first dot on a plain variable gives a property read. A further dot, or one after a
// call, gives a subscript with a string key. Parentheses leave no node, so "(n).p" is still a
// property read.
TEST(ExprPrecedence, AccessorsBindToTheAtom) {
  // A label on something other than a variable does not fail the parse: the base is kept in an And
  // beside a HasLabel on a placeholder name. An omitted slice bound prints as "_".
  const Case cases[] = {
      {"n.name", "n.name"},
      {"n.a.b", "Subscript(n.a, \"b\")"},
      {"f(x).k", "Subscript(f(x), \"k\")"},
      {"n.count.end", "Subscript(n.count, \"end\")"},
      {"(n).p", "n.p"},
      {"l[1]", "Subscript(l, 1)"},
      {"l[1..3]", "Slice(l, 1, 3)"},
      {"l[..3]", "Slice(l, _, 3)"},
      {"l[1..]", "Slice(l, 1, _)"},
      {"l[..]", "Slice(l, _, _)"},
      {"l[0][1].x", "Subscript(Subscript(Subscript(l, 0), 1), \"x\")"},
      {"l[a OR b]", "Subscript(l, Or(a, b))"},
      {"n:A", "HasLabel(n, A)"},
      {"n:A:B:C", "And(And(HasLabel(n, A), HasLabel(n, B)), HasLabel(n, C))"},
      {"n.p:A", "And(n.p, HasLabel(`  invalid label predicate  `, A))"},
      {"f(x):A", "And(f(x), HasLabel(`  invalid label predicate  `, A))"},
      {"n:A.p", "Subscript(HasLabel(n, A), \"p\")"},
      {"n:A AND m:B", "And(HasLabel(n, A), HasLabel(m, B))"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// A label extends only a chain built by its own accessor chain: the
// parenthesised AND below is not one, so the label is invalid rather than
// silently joining "n:A".
TEST(ExprPrecedence, ALabelAfterParenthesesIsNoChainExtension) {
  EXPECT_EQ(parsed("(a AND n:A):B"),
            "And(And(a, HasLabel(n, A)), HasLabel(`  invalid label predicate  `, B))");
  // Even a lone label in parentheses is closed to extension, although "n:A:B" without them forms a
  // chain on n.
  EXPECT_EQ(parsed("(n:A):B"), "And(HasLabel(n, A), HasLabel(`  invalid label predicate  `, B))");
}

}  // namespace
}  // namespace dadavid::cypher
