// Binding conflicts, through the whole parse entry.
#include <gtest/gtest.h>

#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;

// Feeds whole queries to entry_outcome and compares the full returned string with "ok" or an exact
// error text, so a change in the wording of a message fails a row just as a changed rule does. The
// first table covers names bound to plain values and then used in patterns. The second covers
// names used as two kinds of graph element, or bound twice. The two helpers build the conflict
// messages the tables share, with the name as it stands at the point of conflict.
std::string value_conflict(std::string_view v) {
  return "SyntaxError(VariableTypeConflict): variable '" + std::string(v) +
         "' is bound to a value and cannot be used as a graph element";
}
// The text is the same whichever use comes first and whether the two uses share a clause. After a
// WITH it carries the new name: for "WITH r AS x MATCH (x)" the argument is "x".
std::string node_and_rel(std::string_view v) {
  return "SyntaxError(VariableTypeConflict): variable '" + std::string(v) +
         "' is used as both a node and a relationship";
}

// Only what is surely a value is refused: a number, a property read, arithmetic, or a list written
// out. The test goes by form, not by content. UNWIND [1, 2] AS x makes x a value, yet with l bound
// to [1, 2], UNWIND l AS x leaves x open and MATCH is accepted. A null passes too. A name bound by
// UNWIND [1] is refused as [r] but accepted as the variable-length [r*1..2].
TEST(ValidateBindings, ValuesAreNoGraphElements) {
  // Both halves are owning strings because the helpers return temporaries; a string_view would
  // dangle once the table is built.
  const std::pair<std::string, std::string> cases[] = {
      {"UNWIND [1, 2] AS x MATCH (x) RETURN x", value_conflict("x")},
      {"WITH 1 AS x MATCH (x) RETURN x", value_conflict("x")},
      {"MATCH (a) WITH a AS b MATCH (b)-->(c) RETURN c", "ok"},
      {"MATCH (a) WITH head(collect(a)) AS b MATCH (b) RETURN b", "ok"},
      {"MATCH (a) WITH HEAD(collect(a)) AS b MATCH (b) RETURN b", "ok"},
      {"MATCH (a) WITH coalesce(a, a) AS b MATCH (b) RETURN b", "ok"},
      {"WITH null AS b MATCH (b) RETURN b", "ok"},
      {"MATCH (a) WITH a.x AS y MATCH (y) RETURN y", value_conflict("y")},
      // A list that is no literal may hold nodes, and so may a call or a
      // subscript: what they hold decides when the query runs.
      {"MATCH (a) WITH collect(a) AS l UNWIND l AS b MATCH (b)-->(c) RETURN c", "ok"},
      {"MATCH p = (a)-->() UNWIND nodes(p) AS m MATCH (m)-->(c) RETURN c", "ok"},
      {"MATCH p = (a)-->() WITH nodes(p)[0] AS m MATCH (m)-->(c) RETURN c", "ok"},
      {"MATCH (a) WITH a.x + 1 AS y MATCH (y) RETURN y", value_conflict("y")},
      {"WITH [1, 2] AS l UNWIND l AS x WITH x AS y MATCH (y) RETURN y", "ok"},
      {"WITH 1 AS x WITH x AS y MATCH (y) RETURN y", value_conflict("y")},
      {"UNWIND [1] AS r MATCH ()-[r*1..2]->() RETURN r", "ok"},
      {"UNWIND [1] AS r MATCH ()-[r]->() RETURN r", value_conflict("r")},
      {"UNWIND [1] AS p MATCH p = ()-->() RETURN p", value_conflict("p")},
      // A list written out is a list, whatever it holds.
      {"MATCH (a) WITH [a] AS l MATCH (l)-->(c) RETURN c", value_conflict("l")},
      {"MATCH (a) WITH [a] AS l UNWIND [l] AS x MATCH (x) RETURN x", value_conflict("x")},
      {"MATCH (a) WITH [a] AS l UNWIND l AS x MATCH (x) RETURN x", "ok"},
      // So does a pattern comprehension, wherever it stands.
      {"WITH [1] AS l RETURN [(l)-->() | 1] AS x", value_conflict("l")},
      {"WITH 1 AS l MATCH (a) WHERE size([(a)-[l]->() | 1]) > 0 RETURN a", value_conflict("l")},
      {"WITH 1 AS l MATCH (m) RETURN l, [(m)-->(o) | o] AS x", "ok"},
      {"UNWIND [1] AS i MATCH (n) RETURN n ORDER BY size([(i)-->() | 1])", value_conflict("i")},
      {"WITH 1 AS x CREATE (x)-[:R]->(y)", value_conflict("x")},
      {"CALL p() YIELD node MATCH (node)-->(m) RETURN m", "ok"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed query
  // tells which row it was.
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

// Reuse depends on the clause boundary: r or p bound twice within one MATCH is refused, while the
// same name in a second MATCH is accepted. For a path and a node of one name the order picks the
// message: path first ends in "as a path", node first stops at "already bound". In "WITH a AS r"
// the new r takes the kind of a, a node, so the earlier relationship r no longer matters.
TEST(ValidateBindings, MatchClauses) {
  // Adjacent literals join into one message, so the space that ends "in this " belongs to the
  // compared text.
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (a)-[a]->(b) RETURN a", node_and_rel("a")},
      {"MATCH (a)-[r]->(b) MATCH (r) RETURN r", node_and_rel("r")},
      {"MATCH p = (a)-->(b) MATCH (p) RETURN p",
       "SyntaxError(VariableAlreadyBound): variable 'p' is already bound as a path"},
      {"MATCH (p) MATCH p = (a)-->(b) RETURN p",
       "SyntaxError(VariableAlreadyBound): variable 'p' is already bound"},
      {"MATCH (a)-[r]->(b), (c)-[r]->(d) RETURN r",
       "SyntaxError(VariableAlreadyBound): relationship variable 'r' is already bound in this "
       "MATCH clause"},
      {"MATCH (a)-[r]->(b) MATCH (c)-[r]->(d) RETURN r", "ok"},
      {"MATCH p = (a)-->(b), p = (c)-->(d) RETURN p",
       "SyntaxError(VariableAlreadyBound): variable 'p' is already bound"},
      {"MATCH p = (a)-->(b) MATCH p = (c)-->(d) RETURN p", "ok"},
      // A WITH hands a variable on with its kind, under its new name too.
      {"MATCH ()-[r]->() WITH r MATCH (r) RETURN r", node_and_rel("r")},
      {"MATCH ()-[r]->() WITH r AS x MATCH (x)-->() RETURN x", node_and_rel("x")},
      {"MATCH p = ()-->() WITH p AS x MATCH (x) RETURN x",
       "SyntaxError(VariableAlreadyBound): variable 'x' is already bound as a path"},
      {"MATCH ()-[r]->() WITH * MATCH (r) RETURN r", node_and_rel("r")},
      {"MATCH ()-[r]->() WITH r MATCH ()-[r]->() RETURN r", "ok"},
      {"MATCH (a)-[r]->() WITH a AS r MATCH (r) RETURN r", "ok"},
      // The short forms check their patterns as one clause.
      {"MATCH (a)-[r]->(b), (c)-[r]->(d) DELETE r",
       "SyntaxError(VariableAlreadyBound): relationship variable 'r' is already bound in this "
       "MATCH clause"},
      {"MATCH (a)-[a]->(b) SET a.x = 1", node_and_rel("a")},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

}  // namespace
}  // namespace dadavid::cypher
