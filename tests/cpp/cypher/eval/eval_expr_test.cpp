// The evaluator over rows and bindings: variables, parameters, CASE,
// subscripts, slices, comprehensions, quantifiers, REDUCE and label tests on
// values. Every case runs over both row kinds, which must agree.
#include <gtest/gtest.h>

#include "eval_helpers.h"

namespace dadavid::cypher::testing {
namespace {

// Evaluates expression text over rows of JSON values, without a database handle, and compares the
// rendered result or error. row_with builds a row from name and JSON pairs, and expect_row_cases
// runs a whole table over that one row, so a loop variable that leaked out of a case would disturb
// the next. The test of rows with different layouts goes around these helpers: it parses once and
// calls eval_expr_row itself, because what it checks is state kept in the parsed tree.
Row row_with(std::initializer_list<std::pair<std::string_view, std::string_view>> vars) {
  Row row;
  for (auto [name, json_text] : vars) row_set(row, name, Slot(json::read_json(json_text).value()));
  return row;
}

void expect_row_cases(const std::vector<EvalCase>& cases, const Row& row = Row{},
                      std::string_view params = "{}") {
  for (const auto& c : cases)
    EXPECT_EQ(eval_text(c.expr, row, params), c.expected) << "expression: " << c.expr;
}

TEST(EvalExpr, VariablesAndParameters) {
  Row row = row_with({{"x", "5"}, {"m", "[1]"}, {"z", "null"}, {"map", "{\"a\":1}"}});
  // z is bound to null, so z.name is null, while the unbound y is an error. The unbound name
  // _path_3 is treated differently from y and reads as null. Evaluated for a single row, sum(x)
  // gives its argument's value and count(*) gives null.
  expect_row_cases(
      {
          {"x", "5"},
          {"y", "error: unbound variable: y"},
          {"_path_3", "null"},
          {"$p", "1"},
          {"$q", "error: missing parameter: q"},
          {"m.name", "error: TypeError: property access 'name' on non-map value [1]"},
          {"z.name", "null"},
          {"map.a", "1"},
          {"map.b", "null"},
          {"count(*)", "null"},
          {"sum(x)", "5"},
      },
      row, R"({"p": 1})");
  EXPECT_EQ(eval_text("$p"), "error: missing parameter: p");
}

TEST(EvalExpr, OneTreeOverRowsOfDifferentLayouts) {
  // The node remembers where it found a name; a row of another layout must
  // not be read at that slot.
  auto parsed = parse_expression("x + 1");
  ASSERT_TRUE(parsed.ok());
  Row first = schema_row({"x", "y"});
  row_set(first, "x", Slot(Value(1)));
  row_set(first, "y", Slot(Value(100)));
  // The two names swap places. Reading x at the position it had in the first row would find 200
  // and give 201 where 3 is expected.
  Row second = schema_row({"y", "x"});
  row_set(second, "y", Slot(Value(200)));
  row_set(second, "x", Slot(Value(2)));
  Row third = schema_row({"x"});  // x unbound
  Row fourth = schema_row({"y"});  // no x at all
  row_set(fourth, "y", Slot(Value(5)));
  EvalEnv env;
  // The second round begins with a tree last used on a row without x, so neither a remembered
  // position nor a remembered miss may carry over.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(render(eval_expr_row(env, first, **parsed)), "2");
    EXPECT_EQ(render(eval_expr_row(env, second, **parsed)), "3");
    EXPECT_EQ(render(eval_expr_row(env, third, **parsed)), "error: unbound variable: x");
    EXPECT_EQ(render(eval_expr_row(env, fourth, **parsed)), "error: unbound variable: x");
  }
  // An extra entry hides the schema slot of the same name.
  row_set(fourth, "x", Slot(Value(9)));
  // The schema of this row has only y, so x is found among the extra entries: 9 + 1 = 10.
  EXPECT_EQ(render(eval_expr_row(env, fourth, **parsed)), "10");
}

TEST(EvalExpr, NullTestsNotAndCase) {
  // A WHEN condition that is not a boolean counts as not true and falls through, while NOT raises
  // a TypeError on the same operand. The simple form compares values: 1 matches 1.0, but null does
  // not match null, and two maps with equal contents do not match either.
  expect_row_cases({
      {"null IS NULL", "true"},
      {"1 IS NULL", "false"},
      {"[] IS NOT NULL", "true"},
      {"NOT null", "null"},
      {"NOT true", "false"},
      {"NOT 1", "error: TypeError: NOT requires a boolean operand, got 1"},
      {"NOT 'a'", "error: TypeError: NOT requires a boolean operand, got \"a\""},
      {"CASE WHEN 1 THEN 'a' ELSE 'b' END", "\"b\""},
      {"CASE WHEN true THEN 'a' ELSE 'b' END", "\"a\""},
      {"CASE 1 WHEN 1.0 THEN 'a' END", "\"a\""},
      {"CASE null WHEN null THEN 'a' END", "null"},
      {"CASE {a: 1} WHEN {a: 1} THEN 'a' ELSE 'b' END", "\"b\""},
      {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "\"b\""},
      // Later arms are not evaluated once one matches.
      {"CASE WHEN true THEN 1 WHEN 1/0 THEN 2 END", "1"},
      {"CASE WHEN false THEN 1 END", "null"},
  });
}

TEST(EvalExpr, Subscripts) {
  Row row = row_with({{"n", R"({"__type__":"__Node__","id":1,"properties":{"k":2}})"}});
  // A negative index counts from the end: in a list of 3, -1 becomes 2, and -4 becomes -1, which
  // is out of range and gives null. A non-integer index into a list is an error, as is an integer
  // index into a value that is not a list; null on either side gives null. n['id'] is null because
  // the subscript looks among the node's properties, not at the fields around them.
  expect_row_cases(
      {
          {"[1,2,3][-1]", "3"},
          {"[1,2,3][0]", "1"},
          {"[1,2,3][3]", "null"},
          {"[1,2,3][-4]", "null"},
          {"[1,2,3][1.0]", "error: TypeError: list index must be an integer, got Float(1.0)"},
          {"[1,2,3][9223372036854775807]", "null"},
          {"[1,2,3]['a']", "error: TypeError: list index must be an integer, got String(a)"},
          {"[1,2,3][true]", "error: TypeError: list index must be an integer, got Boolean(true)"},
          {"[1,2,3][[0]]", "error: TypeError: list index must be an integer, got List"},
          {"[1,2,3][{a: 0}]", "error: TypeError: list index must be an integer, got Map"},
          {"'abc'[0]", "error: TypeError: cannot index into String with an integer"},
          {"true[0]", "error: TypeError: cannot index into Boolean with an integer"},
          {"5[0]", "error: TypeError: cannot index into Number with an integer"},
          {"{a: 1}[0]", "error: TypeError: cannot index into value with an integer"},
          {"{a: 1}['a']", "1"},
          {"'abc'['a']", "null"},
          {"{a: 1}[true]", "null"},
          {"null[0]", "null"},
          {"[1][null]", "null"},
          // The subscript form reads the copy a node value carries.
          {"n['k']", "2"},
          {"n['id']", "null"},
      },
      row);
}

TEST(EvalExpr, Slices) {
  // The end is exclusive: [1..3] takes positions 1 and 2. Negative bounds have the length added
  // and are then clamped, so -10 in a list of 3 becomes -7 and then 0; the smallest 64-bit integer
  // must survive this too. Strings are cut by character, not by UTF-8 byte, which keeps the
  // two-byte é whole. A null bound makes the result null, but the text bound 'x' acts as if it
  // were left out.
  expect_row_cases({
      {"[1,2,3,4][1..3]", "[2,3]"},
      {"[1,2,3,4][-2..]", "[3,4]"},
      {"[1,2,3,4][..-1]", "[1,2,3]"},
      {"[1,2,3,4][3..1]", "[]"},
      {"[1,2,3][..'x']", "[1,2,3]"},
      {"[1,2,3][-10..10]", "[1,2,3]"},
      {"[1,2,3][-9223372036854775808..]", "[1,2,3]"},
      {"'héllo'[1..3]", "\"él\""},
      {"'héllo'[-2..]", "\"lo\""},
      {"[1,2][null..]", "null"},
      {"null[1..]", "null"},
      {"5[0..1]", "null"},
  });
}

TEST(EvalExpr, Quantifiers) {
  // A null element makes x > 0 unknown, and the result is null only if the other elements do not
  // settle it: for all(), [0, null] is false because of the 0, while [1, null] stays null. A
  // predicate value that is not a boolean counts as not true and raises no error. The last two
  // cases share a list: any() is settled by the first element and never divides by zero, while
  // all() has to go on and fails.
  expect_row_cases({
      {"all(x IN [] WHERE x > 0)", "true"},
      {"any(x IN [] WHERE x > 0)", "false"},
      {"none(x IN [] WHERE x > 0)", "true"},
      {"single(x IN [] WHERE x > 0)", "false"},
      {"all(x IN [1, null] WHERE x > 0)", "null"},
      {"all(x IN [0, null] WHERE x > 0)", "false"},
      {"any(x IN [null, 1] WHERE x > 0)", "true"},
      {"none(x IN [null, 0] WHERE x > 0)", "null"},
      {"none(x IN [1, 0] WHERE x > 0)", "false"},
      {"single(x IN [1, 2] WHERE x > 0)", "false"},
      // Stops at the second true: the division is never evaluated.
      {"single(x IN [1, 2, 0] WHERE 2 / x > 0)", "false"},
      {"single(x IN [1, null] WHERE x > 0)", "null"},
      {"single(x IN [0, 1] WHERE x > 0)", "true"},
      {"all(x IN [1, 'a'] WHERE x)", "false"},
      {"any(x IN [1, 'a'] WHERE x)", "false"},
      {"all(x IN 5 WHERE true)", "error: quantifier requires a list"},
      {"all(x IN null WHERE true)", "null"},
      {"any(x IN [1, 0] WHERE 1 / x > 0)", "true"},
      {"all(x IN [1, 0] WHERE 1 / x > 0)", "error: ArithmeticError: division by zero in 1 / 0"},
  });
}

TEST(EvalExpr, ComprehensionsAndReduce) {
  // The outer n and s share their names with loop variables below, so the cases can show that the
  // outer bindings come back.
  Row row = row_with({{"n", R"({"__type__":"__Node__","id":7})"}, {"s", "100"}});
  // In the nested comprehension the inner body still sees x: for [2, 3] it multiplies by x[0] = 2
  // and gives [4, 6]. reduce(t = s, ...) + s reads the outer s twice: 100 + 1 + 100 = 201.
  expect_row_cases(
      {
          {"[x IN [1, 2, 3] WHERE x > 1 | x * 10]", "[20,30]"},
          {"[x IN [1, 2, 3] | x + 1]", "[2,3,4]"},
          {"[x IN [1, 2, 3] WHERE x <> 2]", "[1,3]"},
          {"[x IN [1, null] WHERE x]", "[]"},
          {"[x IN null]", "null"},
          {"[x IN 'abc' | x]", "error: list comprehension requires a list"},
          {"[x IN [[1], [2, 3]] | [y IN x | y * x[0]]]", "[[1],[4,6]]"},
          {"reduce(s = 0, x IN [1, 2, 3] | s + x)", "6"},
          {"reduce(s = 0, x IN [] | s + x)", "0"},
          // With a null list the initial expression is not evaluated.
          {"reduce(s = 1 / 0, x IN null | s + x)", "null"},
          {"reduce(s = 0, x IN 5 | s + x)", "error: reduce() requires a list"},
          // Accumulator and element of one name: the element wins.
          {"reduce(x = 100, x IN [1, 2] | x)", "2"},
          // The loop name hides the outer variable inside the body only.
          {"[n IN [1, 2] | n]", "[1,2]"},
          // After the loop n is the node again: reading it needs the graph.
          {"size([n IN [1, 2] | n]) + n.id",
           "error: storage: no database handle for this evaluation"},
          {"reduce(t = s, x IN [1] | t + x) + s", "201"},
      },
      row);
  // After the loop, n still denotes the node value.
  EXPECT_EQ(eval_text("[[n IN [1, 2] | n], n['id']]", row), "[[1,2],null]");
  // The loop yields [1], its first element is 1, and s is still 100 afterwards.
  EXPECT_EQ(eval_text("[n IN [1] | n][0] + s", row), "101");
}

TEST(EvalExpr, LabelTestsOnValues) {
  Row row = row_with({{"m", R"({"a":1})"},
                      {"z", "null"},
                      {"r", R"({"__type__":"__Edge__","id":1,"startNode":0,"endNode":0})"}});
  // Null and unbound names give null; a plain map and a relationship value give false. These
  // answers need no graph, which matters because no handle is present.
  expect_row_cases(
      {
          {"m:Person", "false"},
          {"r:Person", "false"},
          {"z:Person", "null"},
          {"u:Person", "null"},
      },
      row);
}

TEST(EvalExpr, ListAndMapLiterals) {
  // Keys are sorted by byte, so "B" precedes "a", and a repeated key keeps its last value. One
  // failing element fails the whole list.
  expect_row_cases({
      {"[1, [2.5, null], 'a']", "[1,[2.5,null],\"a\"]"},
      {"[]", "[]"},
      {"{b: 1, a: 2, B: 3}", "{\"B\":3,\"a\":2,\"b\":1}"},
      {"{a: 1, a: 2}", "{\"a\":2}"},
      {"[1, 1/0]", "error: ArithmeticError: division by zero in 1 / 0"},
      {"-0.0", "-0.0"},
  });
}

}  // namespace
}  // namespace dadavid::cypher::testing
