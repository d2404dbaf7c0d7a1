// The validation driver: the star pre-pass, the order of the checks across
// UNION chains and pipelines, and the rule on mixed UNION kinds.
#include <gtest/gtest.h>

#include "cypher/parser/expr_builders.h"
#include "cypher/parser/reserved_names.h"
#include "cypher/validate/prepare.h"
#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;
using testing::entry_statement;

// The items of the final RETURN: the alias, else the source text.
std::string return_columns(const Statement& s) {
  const ReturnPart* r = nullptr;
  if (const auto* q = s.get_if<Statement::Query>()) r = q;
  if (const auto* c = s.get_if<Statement::CreatePatternReturn>()) r = c;
  if (!r) return "?";
  std::string out;
  for (const ReturnItem& i : r->return_items) {
    if (!out.empty()) out += ",";
    out += i.alias ? *i.alias : i.source_text.value_or("?");
  }
  return out;
}

std::string columns(std::string_view text) {
  StatementPtr s = entry_statement(text);
  if (!s) return "error: " + entry_outcome(text);
  return return_columns(*s);
}

TEST(PrepareStatement, StarExpansion) {
  const testing::TextCase cases[] = {
      {"MATCH (b), (a) RETURN *, 1 AS one", "a,b,one"},
      {"MATCH (Z), (a), (ab) RETURN *, 1 AS one", "Z,a,ab,one"},
      {"RETURN *, 1 AS x", "x"},
      {"MATCH (a) WITH a AS b RETURN *, 1 AS c", "b,c"},
      {"MATCH (a) WITH * RETURN *, 1 AS c", "a,c"},
      {"CALL p() YIELD z MATCH (a) RETURN *, 1 AS c", "a,c"},
      {"MATCH p = (a)-[r]->(b) RETURN *, 1 AS c", "a,b,p,r,c"},
      {"UNWIND [1] AS u RETURN *, 1 AS c", "u,c"},
      // A list of the star alone stays as it is.
      {"MATCH (a) RETURN *", "?"},
      // The short forms that end in RETURN expand over their patterns.
      {"CREATE (b)-[:R]->(a) RETURN *, 1 AS c", "a,b,c"},
  };
  for (const auto& c : cases) EXPECT_EQ(columns(c.input), c.expected) << c.input;
}

// The grammar writes the star first only; the expansion keeps it in place
// wherever it stands.
TEST(PrepareStatement, StarIsReplacedInPlace) {
  std::vector<ReturnItem> items;
  items.push_back(ReturnItem{make_literal(json::Value(1.5)), "one", std::nullopt});
  items.push_back(ReturnItem{make_call(reserved::kStar, {}), std::nullopt, std::nullopt});
  items.push_back(ReturnItem{make_variable("z"), std::nullopt, "z"});
  NameSet scope;
  scope.insert("b");
  scope.insert("a");
  expand_star_items(items, scope);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].alias, "one");
  EXPECT_EQ(items[1].source_text, "a");
  EXPECT_EQ(items[2].source_text, "b");
  EXPECT_TRUE(items[2].expr && is_bare_variable(*items[2].expr));
  EXPECT_FALSE(items[2].alias);
  EXPECT_EQ(items[3].source_text, "z");
}

TEST(PrepareStatement, EachUnionSideAndPipelineMember) {
  StatementPtr s = entry_statement("MATCH (a) RETURN *, 1 AS x UNION MATCH (b) RETURN *, 1 AS x");
  ASSERT_TRUE(s);
  const auto& u = std::get<Statement::Union>(s->node);
  EXPECT_EQ(return_columns(*u.left), "a,x");
  EXPECT_EQ(return_columns(*u.right), "b,x");
  StatementPtr p = entry_statement("MATCH (a) RETURN *, 1 AS x; MATCH (b) RETURN *, 2 AS y");
  ASSERT_TRUE(p);
  const auto& members = std::get<Statement::Pipeline>(p->node).statements;
  EXPECT_EQ(return_columns(members[0]), "a,x");
  EXPECT_EQ(return_columns(members[1]), "b,y");
}

TEST(ValidateStatement, CheckOrder) {
  const testing::TextCase cases[] = {
      // Scope (step 1) before CREATE (step 2).
      {"MATCH (a) CREATE (a)-[:R]-(b) RETURN c",
       "SyntaxError(UndefinedVariable): variable 'c' is not in scope"},
      // Steps 1 to 7 reach into every member before step 8 checks the
      // first member's scope: the CREATE message of the second wins.
      {"RETURN x; CREATE (a)-[:R]-(b)",
       "SyntaxError(RequiresDirectedRelationship): a created relationship must be directed"},
      {"RETURN x; RETURN 1 AS y", "SyntaxError(UndefinedVariable): variable 'x' is not in scope"},
      // Projection (step 5) before value conflicts (step 6).
      {"WITH 1 AS x MATCH (x) RETURN x, x",
       "SyntaxError(ColumnNameConflict): multiple result columns with the name 'x'"},
      {"RETURN 1 AS x UNION RETURN y AS x",
       "SyntaxError(UndefinedVariable): variable 'y' is not in scope"},
      // The per-kind checks reach every member of a chain.
      {"RETURN 1 AS x UNION RETURN 2 AS x UNION MATCH (a)-[a]->(b) RETURN 1 AS x",
       "SyntaxError(VariableTypeConflict): variable 'a' is used as both a node and a relationship"},
      {"MATCH (n) RETURN n.a AS x ORDER BY count(*) UNION RETURN 2 AS x",
       "SyntaxError: aggregation in ORDER BY is not allowed when RETURN has no aggregation"},
      // Steps 1 to 7 over the whole chain come before the per-kind checks of
      // its first member.
      {"MATCH (a)-[a]->(b) RETURN 1 AS x UNION RETURN frob() AS x",
       "SyntaxError(UnknownFunction): unknown function: frob"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_outcome(c.input), c.expected) << c.input;
}

// Parts the ordered checks do not walk still may not carry the grammar's
// markers on to planning.
TEST(ValidateStatement, MarkersAreRefusedWherever) {
  const std::string overflow = "SyntaxError(IntegerOverflow): integer literal out of range";
  const std::string label =
      "SyntaxError: a label predicate (':Label') requires a variable on its left side";
  const testing::TextCase cases[] = {
      {"CREATE (n {v: 9223372036854775808})", overflow},
      {"MERGE (n {v: 9223372036854775808})", overflow},
      {"RETURN any(x IN [9223372036854775808] WHERE x > 0)", overflow},
      {"MATCH (n) DELETE [9223372036854775808][0]", overflow},
      {"MERGE (n {v: (n.x):L})", label},
      {"CREATE (n {v: -9223372036854775808})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_outcome(c.input), c.expected) << c.input;
}

TEST(ValidateStatement, AcceptedStatementIsUnchanged) {
  StatementPtr s =
      entry_statement("MATCH (n:L {k: 1})-[r:R]->(m) WHERE n.x > 1 RETURN n, r.w AS w");
  ASSERT_TRUE(s);
  EXPECT_EQ(return_columns(*s), "n,w");
}

}  // namespace
}  // namespace dadavid::cypher
