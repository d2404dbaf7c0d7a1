// Variables may not take the prefixes of the names the planner generates:
// a user's "_seed_0" would otherwise be joined with, or overwritten by, the
// planner's own variable of that name.
#include <gtest/gtest.h>

#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;

// Checks that a variable starting with a reserved prefix is refused wherever a query can introduce
// it, and that close variants still pass. The message shows both the full name and the prefix it
// matched, so a row also proves which prefix was found.
std::string reserved(std::string_view v, std::string_view prefix) {
  return "SyntaxError(ReservedVariableName): variable '" + std::string(v) + "' begins with '" +
         std::string(prefix) + "', which is reserved for internal names";
}

// The rows go through patterns, paths, aliases, UNWIND, comprehensions, quantifiers, reduce,
// CREATE, MERGE and FOREACH. A name equal to the prefix, such as _rel_, is refused too; nothing
// has to follow it.
TEST(ReservedVariables, EveryKindOfBinder) {
  const struct {
    std::string_view query;
    std::string expected;
  } cases[] = {
      {"MATCH (_seed_0) RETURN 1 AS x", reserved("_seed_0", "_seed_")},
      {"MATCH ()-[_rel_0_0]->() RETURN 1 AS x", reserved("_rel_0_0", "_rel_")},
      {"MATCH (a)-->(_target_0_0) RETURN a", reserved("_target_0_0", "_target_")},
      {"MATCH _path_b = (a)-->(b) RETURN a", reserved("_path_b", "_path_")},
      {"MATCH (n) RETURN count(*) AS _ret_agg_0", reserved("_ret_agg_0", "_ret_agg_")},
      {"MATCH (n) WITH n AS _ord_agg_1 RETURN 1 AS x", reserved("_ord_agg_1", "_ord_agg_")},
      {"UNWIND [1] AS __pc_x RETURN 1 AS x", reserved("__pc_x", "__pc_")},
      {"RETURN [__col_1 IN [1] | 2] AS x", reserved("__col_1", "__col_")},
      {"RETURN all(_rel_ IN [1] WHERE true) AS x", reserved("_rel_", "_rel_")},
      {"RETURN reduce(_seed_ = 0, y IN [1] | 1) AS x", reserved("_seed_", "_seed_")},
      {"MATCH (a) RETURN [(a)-[_rel_9]->(b) | 1] AS x", reserved("_rel_9", "_rel_")},
      {"CREATE (_seed_1)", reserved("_seed_1", "_seed_")},
      {"MERGE (a)-[_rel_2:T]->(b)", reserved("_rel_2", "_rel_")},
      {"FOREACH (_path_x IN [1] | CREATE (:N))", reserved("_path_x", "_path_")},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_outcome(c.query), c.expected) << c.query;
}

// Each query misses a prefix by one detail: _seed lacks the final underscore, _Rel_0 differs in
// case, rel_x lacks the leading underscore and _pc_a has one where two are needed. Property keys
// are not variables, so _seed_0 and _rel_1 pass there.
TEST(ReservedVariables, OtherNamesPass) {
  for (std::string_view ok :
       {"MATCH (_seed) RETURN _seed", "MATCH (_Rel_0) RETURN _Rel_0", "MATCH (rel_x) RETURN rel_x",
        "MATCH (_pc_a) RETURN _pc_a", "MATCH (n {_seed_0: 1}) RETURN n._rel_1 AS x"})
    EXPECT_EQ(entry_outcome(ok), "ok") << ok;
}

}  // namespace
}  // namespace dadavid::cypher
