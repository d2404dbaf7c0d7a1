// Structural equality of expressions as written.
#include <gtest/gtest.h>

#include <cmath>

#include "cypher/parser/expr_builders.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/validate/expr_equality.h"

namespace dadavid::cypher {
namespace {

// Checks that expr_eq compares expressions by their written structure and not by what they would
// evaluate to. Most inputs are parsed from text by this helper. NaN literals and property maps are
// built by hand, which gives exact control over values and insertion order. A text that does not
// parse fails the test here.
ExprPtr expr(std::string_view text) {
  auto r = parse_expression(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  // The null literal keeps the pointer usable, so callers can dereference it after a parse failure
  // that the line above has already recorded.
  return r.ok() ? std::move(r.value()) : make_literal(json::Value());
}

// The views refer to string literals, which outlive the table.
struct EqCase {
  std::string_view a, b;
  bool equal;
};

// Operand order, function-name case and the names of local variables all count, so "a + b" differs
// from "b + a". Numbers compare by kind and then by value: 0.5 equals 0.50, but 1 differs from
// 1.0. In a pattern the order of labels counts and that of properties does not, and an empty map
// {} differs from no map.
TEST(ExprEq, AsWritten) {
  const EqCase cases[] = {
      {"count(DISTINCT n.x)", "count(n.x)", false},
      {"count(n.x)", "count(n.x)", true},
      {"percentileDisc(n.x, 0.5)", "percentileDisc(n.x, 0.50)", true},
      {"percentileDisc(n.x, 1)", "percentileDisc(n.x, 1.0)", false},
      {"percentileDisc(n.x, 0.5)", "percentileCont(n.x, 0.5)", false},
      {"a + b", "b + a", false},
      {"a + b", "a + b", true},
      {"n.x", "n", false},
      {"n.x", "m.x", false},
      {"toUpper(x)", "toupper(x)", false},
      {"f(x)", "f(x, y)", false},
      {"null", "null", true},
      {"1", "1.0", false},
      {"'1'", "1", false},
      {"0.0", "-0.0", true},
      {"[1, 2]", "[1, 2]", true},
      {"[1, 2]", "[1, 2.0]", false},
      {"CASE WHEN a THEN 1 ELSE 2 END", "CASE WHEN a THEN 1 END", false},
      {"CASE WHEN a THEN 1 WHEN b THEN 2 END", "CASE WHEN b THEN 2 WHEN a THEN 1 END", false},
      {"CASE x WHEN 1 THEN 2 END", "CASE x WHEN 1 THEN 2 END", true},
      {"l[1..2]", "l[1..]", false},
      {"l[..2]", "l[..2]", true},
      {"[x IN l WHERE x > 1 | x]", "[x IN l WHERE x > 1 | x]", true},
      {"[x IN l WHERE x > 1]", "[x IN l | x]", false},
      {"all(x IN l WHERE x > 1)", "any(x IN l WHERE x > 1)", false},
      {"reduce(s = 0, x IN l | s + x)", "reduce(t = 0, x IN l | t + x)", false},
      {"n:A", "n:A", true},
      {"n:A", "n:B", false},
      {"$p", "$p", true},
      {"$p", "$q", false},
      {"count(*)", "count(*)", true},
      {"[(a)-[:T]->(b {x: 1, y: 2}) | b]", "[(a)-[:T]->(b {y: 2, x: 1}) | b]", true},
      {"[(a)-[:T]->(b) | b]", "[(a)-[:T]->(b {}) | b]", false},
      {"[(a)-[:T*1..3]->(b) | b]", "[(a)-[:T*1..]->(b) | b]", false},
      {"[(a:A:B)-->(b) | b]", "[(a:B:A)-->(b) | b]", false},
      {"[p = (a)-->(b) | b]", "[(a)-->(b) | b]", false},
      {"[(a)<--(b) | b]", "[(a)-->(b) | b]", false},
  };
  for (const EqCase& c : cases) {
    // Each side is parsed on its own, so equal rows compare two separate trees and not one shared
    // object.
    ExprPtr a = expr(c.a), b = expr(c.b);
    EXPECT_EQ(expr_eq(*a, *b), c.equal) << c.a << " vs " << c.b;
    // The swapped call checks that the relation is symmetric.
    EXPECT_EQ(expr_eq(*b, *a), c.equal) << c.b << " vs " << c.a;
  }
}

// The same object stands on both sides, so a shortcut that treats identical addresses as equal
// would fail here.
TEST(ExprEq, NanEqualsNothing) {
  ExprPtr nan = make_literal(json::Value(std::nan("")));
  EXPECT_FALSE(expr_eq(*nan, *nan));
  // NaN sits one level down, which shows that comparing calls reaches their arguments. The lambda
  // fills the vector with push_back because a braced list would copy its elements.
  ExprPtr list = make_call("f", [] {
    std::vector<ExprPtr> args;
    args.push_back(make_literal(json::Value(std::nan(""))));
    return args;
  }());
  EXPECT_FALSE(expr_eq(*list, *list));
  // Null is equal to itself here, unlike in a Cypher comparison, where null = null gives null.
  EXPECT_TRUE(literal_value_eq(json::Value(), json::Value()));
}

// Maps a and b hold the same entries inserted in opposite order. Map c has the same size and
// shares "x", but has "z" in place of "y", so comparing sizes alone would not tell it from a. The
// empty map covers differing sizes.
TEST(ExprEq, PropertyMapsIgnoreOrder) {
  PropertyMap a, b, c;
  a.insert("x", make_literal(json::Value(1.5)));
  a.insert("y", make_variable("v"));
  b.insert("y", make_variable("v"));
  b.insert("x", make_literal(json::Value(1.5)));
  c.insert("x", make_literal(json::Value(1.5)));
  c.insert("z", make_variable("v"));
  EXPECT_TRUE(property_map_eq(a, b));
  EXPECT_FALSE(property_map_eq(a, c));
  EXPECT_FALSE(property_map_eq(a, PropertyMap{}));
}

}  // namespace
}  // namespace dadavid::cypher
