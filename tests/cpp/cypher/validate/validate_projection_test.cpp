// Projection and aggregation rules, through the whole parse entry.
#include <gtest/gtest.h>

#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;

// Checks the rules on RETURN and WITH lists: unique result names, what an aggregating item may
// refer to, which WITH items need an alias, and where aggregates may stand. Each table pairs a
// query with "ok" or a full message, and the helpers and constants below hold the messages that
// rows share. Rows that differ in one detail mark the edge of a rule, so they are best changed
// together.
std::string column(std::string_view n) {
  return "SyntaxError(ColumnNameConflict): multiple result columns with the name '" +
         std::string(n) + "'";
}
// The message names the variable and not the whole expression: an uncovered n.age is reported as
// 'n'.
std::string not_key(std::string_view v) {
  return "SyntaxError(AmbiguousAggregationExpression): variable '" + std::string(v) +
         "' is not a grouping key";
}
const std::string kNested =
    "SyntaxError(NestedAggregation): an aggregate may not contain another aggregate";
// Only a call inside the aggregate is refused: sum(rand()) fails, while sum(x.v) + rand() passes.
const std::string kRand =
    "SyntaxError(NonConstantExpression): an aggregate may not contain a non-deterministic function";
const std::string kAlias = "SyntaxError(NoExpressionAlias): expression in WITH must be aliased";
const std::string kWhere = "SyntaxError(InvalidAggregation): aggregation is not allowed in WHERE";

// A name clashes when it comes from an alias or a bare variable, so "n AS m, m" collides on m.
// Repeating the unaliased n.name is accepted, and the two sides of a UNION are counted apart.
TEST(ValidateProjection, ResultNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n) RETURN n, n", column("n")},
      {"MATCH (a), (b) RETURN a AS x, b AS x", column("x")},
      {"MATCH (n), (m) RETURN n AS m, m", column("m")},
      {"MATCH (n) RETURN n.name, n.name", "ok"},
      {"MATCH (n) RETURN n UNION MATCH (n) RETURN n", "ok"},
      // The RETURN list is checked before the WITH lists.
      {"MATCH (n) WITH n, n.x RETURN n, n", column("n")},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

// Items without an aggregate are the grouping keys, and a key covers only the same expression.
// With n.name as key, count(*) + n.name passes. With n as key, count(*) + n.age fails, because the
// key n does not cover a property read from it. Likewise "name + 1" does not make name a key.
// Variables local to a comprehension or reduce need no key.
TEST(ValidateProjection, Aggregation) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n) RETURN n, count(*)", "ok"},
      {"MATCH (n) RETURN n.name, count(*) + n.name", "ok"},
      {"MATCH (n) RETURN n, count(*) + n.age", not_key("n")},
      // A grouping name covers its bare use inside the aggregating item.
      {"MATCH (n) WITH n.name AS name RETURN name, count(*) + name", "ok"},
      {"MATCH (n) WITH n.name AS name RETURN name + 1 AS other, count(*) + name", not_key("name")},
      {"MATCH (x), (y) RETURN count(x) + max(y)", "ok"},
      {"RETURN count(count(*))", kNested},
      {"RETURN sum(rand())", kRand},
      {"RETURN sum(RAND())", kRand},
      {"MATCH (x) RETURN sum(x.v) + rand()", "ok"},
      {"MATCH (n) RETURN n.list, count(*) + size([x IN n.list WHERE x > 0 | x])", "ok"},
      {"MATCH (n) RETURN n, count(*) + size([x IN n.list | x])", not_key("n")},
      {"MATCH (n) RETURN n.a, count(*) + n.b", not_key("n")},
      {"MATCH (n) RETURN count(*) + reduce(s = 0, x IN [1] | s + x)", "ok"},
      {"MATCH (n) RETURN n, CASE WHEN n:L THEN count(*) END", "ok"},
      {"MATCH (n), (m) RETURN n, CASE WHEN m:L THEN count(*) END", not_key("m")},
      {"MATCH (n) WITH n.x AS x, count(*) + n.y AS c RETURN c", not_key("n")},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

// A bare variable or * needs no alias in WITH, but n.name does. The WHERE of MATCH and that of
// WITH give the same message.
TEST(ValidateProjection, WithAliasesAndWhere) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n) WITH n.name RETURN 1 AS x", kAlias},
      {"MATCH (n) WITH n RETURN n", "ok"},
      {"MATCH (n) WITH * RETURN 1 AS x", "ok"},
      {"MATCH (n) WHERE count(*) > 1 RETURN n", kWhere},
      {"MATCH (n) WITH n WHERE n.x > count(*) RETURN n", kWhere},
      // The narrow aggregate test does not search a quantifier.
      {"MATCH (n) WHERE any(x IN n.l WHERE count(*) > 1) RETURN n", "ok"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

}  // namespace
}  // namespace dadavid::cypher
