// ORDER BY rules, through the whole parse entry.
#include <gtest/gtest.h>

#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;

std::string not_in_scope(std::string_view v) {
  return "SyntaxError(UndefinedVariable): variable '" + std::string(v) +
         "' referenced in ORDER BY is not in scope";
}

TEST(ValidateOrderBy, Rules) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n) WITH n.name AS name ORDER BY n.age RETURN name", "ok"},
      {"MATCH (n) WITH n.name AS name RETURN name ORDER BY n.age",
       "SyntaxError(UndefinedVariable): variable 'n' is not in scope"},
      {"MATCH (n) RETURN n.name ORDER BY n.name", "ok"},
      {"UNWIND [1, 2] AS x RETURN x ORDER BY x", "ok"},
      // The ORDER BY rules skip the scope test after WITH *, but the scope
      // rule has already refused the name.
      {"MATCH (n) WITH * ORDER BY m RETURN n",
       "SyntaxError(UndefinedVariable): variable 'm' is not in scope"},
      {"MATCH (n) WITH * ORDER BY n.x RETURN n", "ok"},
      {"RETURN *",
       "SyntaxError(NoVariablesInScope): RETURN * without variables in scope is not allowed"},
      {"MATCH (n) RETURN *", "ok"},
      {"MATCH (n) RETURN DISTINCT n.name ORDER BY n.name", "ok"},
      {"MATCH (n) RETURN DISTINCT n.name ORDER BY n.age",
       "SyntaxError(UndefinedVariable): variable 'n' referenced in ORDER BY is not in DISTINCT "
       "scope"},
      {"MATCH (n) RETURN DISTINCT n ORDER BY n.age", "ok"},
      // After WITH DISTINCT the dropped n has no one value per row.
      {"MATCH (n) WITH DISTINCT n.name AS name ORDER BY n.age RETURN name",
       "SyntaxError(UndefinedVariable): variable 'n' referenced in ORDER BY is not in DISTINCT "
       "scope"},
      {"MATCH (n) WITH DISTINCT n.name AS name ORDER BY name RETURN name", "ok"},
      {"MATCH (n) WITH DISTINCT n.name AS name, n ORDER BY n.age RETURN name", "ok"},
      {"MATCH (n) WITH DISTINCT n ORDER BY n.age RETURN n", "ok"},
      {"MATCH (n) RETURN n.name ORDER BY count(*)",
       "SyntaxError: aggregation in ORDER BY is not allowed when RETURN has no aggregation"},
      {"MATCH (n) WITH n ORDER BY count(*) RETURN n",
       "SyntaxError: aggregation in ORDER BY is not allowed when WITH has no aggregation"},
      {"MATCH (n) RETURN n.name, count(*) AS c ORDER BY c", "ok"},
      {"MATCH (n) RETURN n.name, count(*) AS c ORDER BY n.name", "ok"},
      {"MATCH (n) RETURN n.name, count(*) AS c ORDER BY n.age",
       "SyntaxError: variable 'n' referenced in aggregating ORDER BY is not a grouping key in "
       "RETURN"},
      {"MATCH (n) RETURN n.name, count(*) AS c ORDER BY count(*)", "ok"},
      {"MATCH (n) WITH n, count(*) AS c ORDER BY any(x IN n.list WHERE x > 0) RETURN n", "ok"},
      {"MATCH (n) WITH n.x AS x, count(*) AS c ORDER BY n.y RETURN x",
       "SyntaxError: variable 'n' referenced in aggregating ORDER BY is not a grouping key in "
       "WITH"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

// The scope test of ORDER BY runs where the scope rule lets a name through:
// a sort item of WITH sees the names before it, those after WITH * included.
TEST(ValidateOrderBy, ScopeOfWith) {
  EXPECT_EQ(entry_outcome("MATCH (n) WITH n AS m ORDER BY m.x RETURN m"), "ok");
  // The scope rule (step 1) already names an unknown variable.
  EXPECT_EQ(entry_outcome("MATCH (n) WITH n AS m ORDER BY z RETURN m"),
            "SyntaxError(UndefinedVariable): variable 'z' is not in scope");
}

// Names yielded by CALL stay in scope for the clauses after it, ORDER BY
// included, as any bound variable does; a call without YIELD binds the
// columns of the procedure it names.
TEST(ValidateOrderBy, YieldedNamesAreInOrderByScope) {
  EXPECT_EQ(entry_outcome("CALL p() YIELD a RETURN 1 AS x ORDER BY a"), "ok");
  EXPECT_EQ(entry_outcome("CALL p() YIELD a RETURN a ORDER BY a"), "ok");
  EXPECT_EQ(entry_outcome("CALL p() YIELD a WITH 1 AS x ORDER BY a RETURN x"), "ok");
  EXPECT_EQ(entry_outcome("CALL dadavid.degree() MATCH (n) RETURN n ORDER BY score"), "ok");
  EXPECT_EQ(entry_outcome("CALL p() YIELD a WITH a AS b ORDER BY b RETURN 1 AS x ORDER BY a"),
            "SyntaxError(UndefinedVariable): variable 'a' is not in scope");
}

}  // namespace
}  // namespace dadavid::cypher
