// Expression text, the names of unaliased columns: every form from written
// Cypher, and the literal and float forms that only built trees reach.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cypher/parser/expr_parser.h"
#include "cypher/plan/text/expr_text.h"
#include "json/value.h"

namespace dadavid::cypher {
namespace {

// Pairs one written expression with the text it must print as. Both members are views, so a row
// has to be built from string literals or other storage that outlives the loop.
struct TextCase {
  std::string_view input;
  std::string_view text;
};

// Parses and prints in one step. A parse failure comes back as text starting with "error: ", so a
// bad row shows up as a plain mismatch and the missing expression is never dereferenced.
std::string text_of(std::string_view cypher) {
  auto e = parse_expression(cypher);
  if (!e.ok()) return "error: " + e.error();
  return expr_to_text(*e.value());
}

// The printed text is not a unique key for an expression. sum(DISTINCT n.x) and sum(n.x) print
// alike, percentileCont drops its second argument, both CASE forms print as "case", and a
// relationship's hop bounds shrink to a bare star. Function names are respelled only when written
// all in lower case: tointeger becomes toInteger, while ToInteger and TOSTRING stay as typed.
TEST(ExprText, FormsOfWrittenExpressions) {
  const TextCase cases[] = {
      // No parentheses are added, so grouping is lost.
      {"a + b * c", "a + b * c"},
      {"(a + b) * c", "a + b * c"},
      {"NOT (a AND b)", "NOT a AND b"},
      {"(a = b) = c", "a = b = c"},
      {"a <> b XOR c % d ^ e", "a <> b XOR c % d ^ e"},
      {"x IN [1, 2]", "__in__(x, [1, 2])"},
      {"x NOT IN l", "NOT __in__(x, l)"},
      {"s STARTS WITH 'a'", "__starts_with__(s, 'a')"},
      {"{a: 1, b: n.x}", "{a: 1, b: n.x}"},
      {"{}", "{}"},
      {"[]", "[]"},
      {"count(DISTINCT n)", "count(DISTINCT n)"},
      {"sum(DISTINCT n.x)", "sum(n.x)"},
      {"percentileCont(n.x, 0.9)", "percentileCont(n.x)"},
      {"stdev(n.x) + stdevp(n.x)", "stDev(n.x) + stDevP(n.x)"},
      {"count(*)", "count(*)"},
      {"CASE WHEN a THEN 1 ELSE 2 END", "case"},
      {"CASE x WHEN 1 THEN 2 END", "case"},
      {"2.0", "2"},
      {"0.5", "0.5"},
      {"-3", "-3"},
      {"'it\\'s'", "'it's'"},
      {"\"say 'hi'\"", "'say 'hi''"},
      {"m['k']", "m.k"},
      {"m['a']['b']", "m.a.b"},
      {"f(x)['k']", "(f(x)).k"},
      {"l[0]['k']", "(l[0]).k"},
      {"m[0]", "m[0]"},
      {"m[$p]", "m[$p]"},
      {"x[1..3]", "x[1..3]"},
      {"x[..3]", "x[..3]"},
      {"x[1..]", "x[1..]"},
      {"tointeger(x)", "toInteger(x)"},
      {"toint(x)", "toInteger(x)"},
      {"ToInteger(x)", "ToInteger(x)"},
      {"tostring(x) + tofloat(y)", "toString(x) + toFloat(y)"},
      {"startnode(r) = endnode(r)", "startNode(r) = endNode(r)"},
      {"TOSTRING(x)", "TOSTRING(x)"},
      {"n:Person", "n:Person"},
      {"x IS NULL OR y IS NOT NULL", "x IS NULL OR y IS NOT NULL"},
      {"$param", "$param"},
      {"[p = (a:Person)-[r:KNOWS*1..3]->(b {name: 'x'}) WHERE b.age > 3 | b.name]",
       "[p = (a:Person)-[r:KNOWS*]->(b) WHERE b.age > 3 | b.name]"},
      {"[(a)<--(b) | b]", "[(a)<--(b) | b]"},
      {"[(a)-[:T]-(b) | b]", "[(a)-[:T]-(b) | b]"},
      {"[(a)-->(:L:M) | a]", "[(a)-->(:L:M) | a]"},
      {"[x IN l]", "[x IN l]"},
      {"[x IN l WHERE x > 0 | x * 2]", "[x IN l WHERE x > 0 | x * 2]"},
      {"all(x IN l WHERE x > 0)", "all(x IN l WHERE x > 0)"},
      {"single(x IN l WHERE x > 0)", "single(x IN l WHERE x > 0)"},
      {"reduce(s = 0, x IN l | s + x)", "reduce(s = 0, x IN l | s + x)"},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed input tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(text_of(c.input), c.text) << c.input;
}

// Builds the call node directly, which allows reserved names with argument counts that written
// Cypher would not produce.
ExprPtr call(std::string name, std::vector<ExprPtr> args) {
  return make_expr(Expr::FunctionCall{std::move(name), std::move(args)});
}
ExprPtr literal_expr(json::Value v) {
  return make_expr(Expr::Literal{std::move(v)});
}
// A bare variable is a Prop with an empty property name, the same shape that plan renderings show
// as Prop("a", "").
ExprPtr var(std::string name) {
  return make_expr(Expr::Prop{std::move(name), ""});
}

// The arguments of __map__ are read as key and value pairs, and a last key without a value is
// dropped. Three arguments a, 1, b therefore print {a: 1}, and a single one prints {}. Reserved
// names without a special form print as ordinary calls, even with no arguments.
TEST(ExprText, ReservedCallsOfEveryArity) {
  EXPECT_EQ(expr_to_text(*call("__grouped__", {})), "__grouped__()");
  std::vector<ExprPtr> three;
  three.push_back(literal_expr("a"));
  three.push_back(literal_expr(1));
  three.push_back(literal_expr("b"));
  EXPECT_EQ(expr_to_text(*call("__map__", std::move(three))), "{a: 1}");
  std::vector<ExprPtr> one;
  one.push_back(literal_expr("a"));
  EXPECT_EQ(expr_to_text(*call("__map__", std::move(one))), "{}");
  // A key that is not a string literal is printed as its own text.
  std::vector<ExprPtr> computed;
  computed.push_back(var("k"));
  computed.push_back(literal_expr(2));
  EXPECT_EQ(expr_to_text(*call("__map__", std::move(computed))), "{k: 2}");
  std::vector<ExprPtr> path;
  path.push_back(var("n"));
  EXPECT_EQ(expr_to_text(*call("__path__", std::move(path))), "__path__(n)");
}

// Floats print in plain digits without an exponent, and whole ones without a decimal point, so
// 1e20 gives 21 digits. Negative zero keeps its sign. The extreme 64-bit integers must come out
// digit for digit: passing them through a double would turn 18446744073709551615 into
// 18446744073709551616.
TEST(ExprText, LiteralsAndTheFloatForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    json::Value value;
    std::string_view text;
  } cases[] = {
      {json::Value(1e20), "100000000000000000000"},
      {json::Value(1e-7), "0.0000001"},
      {json::Value(-0.0), "-0"},
      {json::Value(-2.5), "-2.5"},
      {json::Value(0.1), "0.1"},
      {json::Value(nan), "NaN"},
      {json::Value(inf), "inf"},
      {json::Value(-inf), "-inf"},
      {json::Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {json::Value(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {json::Value(true), "true"},
      {json::Value(nullptr), "null"},
      {json::Value::array({json::Value(1), json::Value(2)}), "[1,2]"},
      {json::Value::array({json::Value("a"), json::Value::array({})}), "['a',[]]"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty string, since format_literal writes into the string it is
    // handed.
    std::string out;
    format_literal(out, c.value);
    EXPECT_EQ(out, c.text);
  }
  // The same two elements written as a list expression keep their blank.
  EXPECT_EQ(text_of("[1, 2]"), "[1, 2]");
}

// A pattern without name or labels still prints its parentheses, and each label brings its own
// colon.
TEST(ExprText, NodePatternText) {
  NodePattern anonymous;
  EXPECT_EQ(node_pattern_text(anonymous), "()");
  NodePattern n{std::string("n"), {"A", "B"}, std::nullopt};
  EXPECT_EQ(node_pattern_text(n), "(n:A:B)");
}

}  // namespace
}  // namespace dadavid::cypher
