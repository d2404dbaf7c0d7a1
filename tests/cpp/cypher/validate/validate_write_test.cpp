// CREATE, MERGE and DELETE rules, through the whole parse entry.
#include <gtest/gtest.h>

#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;

// Each test hands whole query texts to `entry_outcome` and compares the string it returns with
// "ok" or with the exact error text. As one query gives one string, a row whose query breaks
// several rules also fixes which of them is reported. Messages without a variable name are the
// constants here, `bound` builds one that carries a name, and the others are spelled out in their
// rows. A failed row prints its query and the loop goes on, since the checks are EXPECT and not
// ASSERT.
const std::string kCreatedType =
    "SyntaxError(NoSingleRelationshipType): a created relationship must have a single type";
const std::string kMergedType =
    "SyntaxError(NoSingleRelationshipType): a merged relationship must have a single type";
const std::string kDirected =
    "SyntaxError(RequiresDirectedRelationship): a created relationship must be directed";
const std::string kCreateVarLength =
    "SyntaxError(CreatingVarLength): cannot create a variable-length relationship";
const std::string kMergeVarLength =
    "SyntaxError(CreatingVarLength): cannot merge a variable-length relationship";
const std::string kNull =
    "SyntaxError(InvalidArgumentValue): cannot merge on a null property value";
const std::string kDeleteType =
    "SyntaxError(InvalidArgumentType): DELETE expects a node, relationship, or path";
const std::string kDeleteLabel =
    "SyntaxError(InvalidDelete): cannot delete a label; use REMOVE to remove labels";

// Serves node and plain value names; a rebound relationship is reported as a "relationship
// variable", so that row spells out its own text.
std::string bound(std::string_view v) {
  return "SyntaxError(VariableAlreadyBound): variable '" + std::string(v) + "' is already bound";
}

TEST(ValidateCreate, Relationships) {
  // No type at all fails with the same text as two types, so the rule is exactly one. Either arrow
  // direction counts as directed. The row `[*2]-` lacks a type, a direction and a fixed length at
  // once, which makes it the check on the order of the rules.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE (a)-[:R|S]->(b)", kCreatedType},
      {"CREATE (a)-->(b)", kCreatedType},
      {"CREATE (a)-[:R]-(b)", kDirected},
      {"CREATE (a)<-[:R]-(b)", "ok"},
      {"CREATE (a)-[:R*2]->(b)", kCreateVarLength},
      // The type rule comes first.
      {"CREATE (a)-[*2]-(b)", kCreatedType},
      {"MATCH ()-[r:R]->() CREATE (x)-[r:R]->(y)",
       "SyntaxError(VariableAlreadyBound): relationship variable 'r' is already bound"},
      {"CREATE (a)-[r:R]->(b) RETURN r", "ok"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

TEST(ValidateCreate, NodeRebinding) {
  // A name bound by an earlier clause passes when it is a bare endpoint of a new relationship.
  // Standing alone, or carrying a label or even an empty map, it would declare the node again and
  // is refused. Within one CREATE a bare repeat is accepted, so `(a), (a)` passes while `(a:L),
  // (a:L)` does not.
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (a) CREATE (a)", bound("a")},
      {"MATCH (a) CREATE (a)-[:R]->(b)", "ok"},
      {"MATCH (a) CREATE (a:L)-[:R]->(b)", bound("a")},
      {"MATCH (a) CREATE (b)-[:R]->(a {})", bound("a")},
      {"CREATE (a:L), (a:L)", bound("a")},
      {"CREATE (a:L)-[:R]->(a)", "ok"},
      {"CREATE (a), (a)", "ok"},
      {"MATCH (a) WITH a CREATE (a)", bound("a")},
      // WITH * passes its names on: `a` is still bound.
      {"MATCH (a) WITH * CREATE (a)", bound("a")},
      {"MATCH (a) WITH * CREATE (a)-[:R]->(b)", "ok"},
      {"UNWIND [1] AS x CREATE (x)", bound("x")},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

TEST(ValidateMerge, Rules) {
  // An undirected relationship is accepted here, unlike in CREATE. A literal null is refused in
  // the map of the node, the relationship or the far end, but `$id` passes because its value is
  // not part of the text. For ON CREATE and ON MATCH items these rows check the variable being
  // set: `m.x = 1` fails, while `m` on the right of `n.x = m.y` passes.
  const std::pair<std::string, std::string> cases[] = {
      {"MERGE (a)-[:R|S]->(b)", kMergedType},
      {"MERGE (a)-[:R*]->(b)", kMergeVarLength},
      {"MERGE (a)-[:R]-(b)", "ok"},
      {"MERGE (n:L {id: null})", kNull},
      {"MERGE (a)-[:R {w: null}]->(b)", kNull},
      {"MERGE (a)-[:R]->(b {w: null})", kNull},
      {"MERGE (n:L {id: $id})", "ok"},
      {"MERGE (n:L) ON CREATE SET m.x = 1",
       "SyntaxError(UndefinedVariable): variable 'm' not defined"},
      {"MERGE (n:L) ON MATCH SET n:Seen ON CREATE SET m:New",
       "SyntaxError(UndefinedVariable): variable 'm' not defined"},
      {"MERGE (n:L) ON CREATE SET n.x = m.y", "ok"},
      {"MERGE (a:L) MERGE (a)-[:R]->(b:L)", "ok"},
      {"MERGE (a:L) MERGE (a:L)", bound("a")},
      {"MATCH (a) MERGE (a)-[:R]->(b) RETURN b", "ok"},
      // WITH * keeps `a` bound for the ON CREATE items.
      {"MATCH (a) WITH * MERGE (b:L) ON CREATE SET a.x = 1", "ok"},
      // In a query the scope rule sees the ON CREATE items first.
      {"MATCH (a) WITH a.x AS y MERGE (b:L) ON CREATE SET a.x = 1",
       "SyntaxError(UndefinedVariable): variable 'a' is not in scope"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

TEST(ValidateDelete, Targets) {
  // The shape of the expression decides, not its value: variables, properties, parameters and the
  // call `nodes(p)` pass, while literals, comparisons, NOT and `count(*)` fail. Later items of the
  // list are checked too, so `n, 1` fails on its second item even under DETACH.
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n) DELETE n", "ok"},
      {"MATCH p = ()-->() DELETE p", "ok"},
      {"MATCH p = ()-->() DELETE nodes(p)", "ok"},
      {"MATCH (n) DELETE $x", "ok"},
      {"MATCH (n) DELETE n.x", "ok"},
      {"MATCH (n) DELETE 1", kDeleteType},
      {"MATCH (n) DELETE n = n", kDeleteType},
      {"MATCH (n) DELETE count(*)", kDeleteType},
      {"MATCH (n) DELETE n:L", kDeleteLabel},
      {"MATCH (n) DETACH DELETE n, 1 RETURN 1 AS x", kDeleteType},
      {"MATCH (n) WITH n DELETE NOT n", kDeleteType},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

}  // namespace
}  // namespace dadavid::cypher
