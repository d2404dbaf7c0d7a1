// The variable-scope rule, through the whole parse entry.
#include <gtest/gtest.h>

#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;

std::string undefined(std::string_view v) {
  return "SyntaxError(UndefinedVariable): variable '" + std::string(v) + "' is not in scope";
}

TEST(ValidateScope, AcceptedAndRejected) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n) RETURN n", "ok"},
      {"MATCH (n) RETURN m", undefined("m")},
      // A property map sees only what was bound before its pattern.
      {"MATCH (a)-[:R]->(b {name: a.name}) RETURN b", undefined("a")},
      {"MATCH (a) MATCH (b {name: a.name}) RETURN b", "ok"},
      {"MATCH (a) WITH a.x AS y RETURN a", undefined("a")},
      {"MATCH (a) WITH * RETURN a", "ok"},
      // WHERE and ORDER BY of a WITH see the incoming names and the new ones;
      // its SKIP and LIMIT only the incoming ones.
      {"MATCH (a) WITH a.x AS y WHERE a.z > 1 RETURN y", "ok"},
      {"MATCH (a) WITH a.x AS y ORDER BY y, a.z RETURN y", "ok"},
      {"MATCH (a) WITH a AS b SKIP b RETURN b", undefined("b")},
      {"MATCH (a) RETURN a.x AS k ORDER BY k", "ok"},
      {"MATCH (a) RETURN a.x AS k SKIP k", undefined("k")},
      {"UNWIND [1, 2] AS x RETURN x", "ok"},
      {"UNWIND x AS x RETURN x", undefined("x")},
      {"CALL p() YIELD a AS b RETURN b", "ok"},
      {"CALL p() YIELD a AS b RETURN a", undefined("a")},
      {"RETURN [x IN [1, 2] WHERE x > 1 | x * 2]", "ok"},
      {"RETURN all(x IN [1] WHERE x > y)", undefined("y")},
      {"RETURN reduce(s = 0, x IN [1, 2] | s + x)", "ok"},
      {"RETURN [(a)-->(b) | b.name]", undefined("a")},
      {"MATCH (a) RETURN [(a)-->(b) | b.name]", "ok"},
      {"MATCH (n) SET m.x = 1", undefined("m")},
      {"MATCH (n) SET n.x = m.y", undefined("m")},
      {"MATCH (n) REMOVE m:L", undefined("m")},
      {"MATCH (n) DELETE m", undefined("m")},
      {"MATCH (a) RETURN a UNION RETURN a", undefined("a")},
      {"FOREACH (x IN [1, 2] | CREATE (n {v: x}))", "ok"},
      {"MATCH (n) WITH n MATCH (m) SET m.x = n.y RETURN m", "ok"},
      // MERGE statements are not walked by this rule.
      {"MERGE (n {v: m.x})", "ok"},
      {"MATCH (n) WHERE n.x = 1 RETURN n", "ok"},
      {"MATCH (n) WHERE m.x = 1 RETURN n", undefined("m")},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

TEST(ValidateScope, LabelPredicateWithoutVariable) {
  EXPECT_EQ(entry_outcome("MATCH (n) RETURN (n.x):Label"),
            "SyntaxError: a label predicate (':Label') requires a variable on its left side");
  EXPECT_EQ(entry_outcome("MATCH (n) RETURN n:Label"), "ok");
}

// The first name written is the one a message shows.
TEST(ValidateScope, FirstOffenderIsNamed) {
  EXPECT_EQ(entry_outcome("RETURN b + a"), undefined("b"));
}

}  // namespace
}  // namespace dadavid::cypher
