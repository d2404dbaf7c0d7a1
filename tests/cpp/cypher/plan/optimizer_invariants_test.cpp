// What the optimizer must keep over a corpus of query shapes, whatever it
// moves: every predicate (split into its conjuncts, the always-true ones
// aside) is still in the plan exactly once, every operator other than
// `Filter` is still there or accounted for by a rewrite that replaces it,
// and the row schema is the same with and without the row-only switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "cypher/plan/optimize/split_conjuncts.h"
#include "cypher/plan/row_schema_build.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

const char* const kCorpus[] = {
    "MATCH (a:A {x: 1})-[r:T {w: 2}]->(b:B:C) WHERE a.y > b.y AND r.z <> 3 RETURN a, r, b",
    "MATCH (a), (b), (c) WHERE a.x = b.x AND b.y = c.y AND true AND c.z = 1 RETURN a",
    "MATCH (a) OPTIONAL MATCH (a)-[r]->(b) WHERE b.x = 1 AND a.y = 2 RETURN a, b",
    "MATCH (a) OPTIONAL MATCH (a)-->(m) MATCH (m)-->(c) WHERE m.y = 1 AND c.z = 2 RETURN c",
    "MATCH (n) WITH n, count(*) AS c WHERE c > 1 AND n.x = 2 AND false RETURN n",
    "MATCH (n) WITH n.x AS n WHERE n > 1 RETURN n ORDER BY n LIMIT 3",
    "MATCH (n) WITH n LIMIT 10 WHERE n.x = 1 MATCH (n)-->(m) WHERE m.y = n.x RETURN m",
    "UNWIND [1, 2, 3] AS x MATCH (n {v: x}) WHERE n.w > x AND x < 3 RETURN n",
    "MATCH p = (a)-[*1..3]->(b) WHERE length(p) > 1 AND a <> b RETURN p",
    "MATCH (a)-->(b)-->(c)-->(a) WHERE a.k = 1 RETURN a, b, c",
    "MATCH (n) WHERE n.a = 1 OR n.b = 2 WITH n ORDER BY n.c SKIP 1 LIMIT 5 WHERE n.d IS NULL "
    "RETURN n",
    "MATCH (n) WHERE [null] = [null] AND 1 = 1 AND 'a' <> 'b' AND $p RETURN n",
    "MATCH (a:A), (b:B) WHERE a.x = b.x WITH a, b MATCH (b)-->(c) WHERE c.y = a.y RETURN c",
    "MATCH (n) WITH n.name AS name, n ORDER BY n.age RETURN name",
    "MATCH (n) WHERE n.x IN [1, 2] AND size([x IN n.l WHERE x > 0 | x]) > 1 RETURN DISTINCT n.x",
    "MATCH (a) CREATE (a)-[:R]->(b:B) WITH a, b MATCH (b)<--(c) WHERE c.q = 1 RETURN c",
};

void flatten(const FilterExpr& f, std::multiset<std::string>& atoms) {
  std::vector<FilterExpr> parts;
  split_conjuncts(clone_filter_expr(f), parts);
  for (const FilterExpr& p : parts)
    if (predicate_may_filter(ExtractedPredicate{clone_filter_expr(p), 0}))
      atoms.insert(testing::predicate_text(p));
}

// The predicate atoms and the other operators' kinds, all through the plan.
void inventory(const LogicalPlan& plan, std::multiset<std::string>& atoms,
               std::map<LogicalPlanKind, int>& kinds) {
  std::vector<const LogicalPlan*> pending{&plan};
  while (!pending.empty()) {
    const LogicalPlan* at = pending.back();
    pending.pop_back();
    if (const auto* f = at->get_if<LP::Filter>()) {
      flatten(f->expression, atoms);
    } else {
      ++kinds[at->kind()];
    }
    std::visit(
        [&](const auto& op) {
          if constexpr (requires { op.input; }) {
            pending.push_back(op.input.get());
          } else if constexpr (requires { op.left; }) {
            pending.push_back(op.left.get());
            pending.push_back(op.right.get());
          }
        },
        at->node);
  }
}

// Undoes the rewrites' bookkeeping in `after`: a re-rooted join removed a
// `HashJoin` and the scan of its chain (the scan's label became a label
// test, returned in `extra_atoms`); a closed cycle is an `Expand`, and an
// expand-intersect two of them.
void account_for_rewrites(std::map<LogicalPlanKind, int>& after,
                          const std::map<LogicalPlanKind, int>& before,
                          std::multiset<std::string>& atoms_after,
                          const std::multiset<std::string>& atoms_before) {
  auto count = [](const std::map<LogicalPlanKind, int>& m, LogicalPlanKind k) {
    auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
  };
  const int rerooted =
      count(before, LogicalPlanKind::HashJoin) - count(after, LogicalPlanKind::HashJoin);
  EXPECT_GE(rerooted, 0);
  after[LogicalPlanKind::HashJoin] += rerooted;
  after[LogicalPlanKind::LabelScan] += rerooted;
  after[LogicalPlanKind::Expand] +=
      after[LogicalPlanKind::MultiwayJoin] + 2 * after[LogicalPlanKind::ExpandIntersect];
  after.erase(LogicalPlanKind::MultiwayJoin);
  after.erase(LogicalPlanKind::ExpandIntersect);
  std::erase_if(after, [](const auto& kv) { return kv.second == 0; });
  // Label tests the re-rooting added, at most one per removed join.
  int added = 0;
  for (auto it = atoms_after.begin(); it != atoms_after.end();) {
    if (atoms_after.count(*it) > atoms_before.count(*it) && it->find(':') != std::string::npos) {
      it = atoms_after.erase(it);
      ++added;
    } else {
      ++it;
    }
  }
  EXPECT_LE(added, rerooted);
}

TEST(OptimizerInvariants, NothingLostNothingDuplicated) {
  for (const char* query : kCorpus) {
    PlanPtr before = testing::logical_plan_of(query);
    ASSERT_TRUE(before) << query;
    std::multiset<std::string> atoms_before, atoms_after;
    std::map<LogicalPlanKind, int> kinds_before, kinds_after;
    inventory(*before, atoms_before, kinds_before);
    const bool read_only = !plan_has_write_part(*before);
    PlanPtr after = optimize_plan(clone_logical_plan(*before), nullptr, read_only, false);
    inventory(*after, atoms_after, kinds_after);
    account_for_rewrites(kinds_after, kinds_before, atoms_after, atoms_before);
    EXPECT_EQ(atoms_after, atoms_before) << query << "\n" << testing::outline(*after);
    EXPECT_EQ(kinds_after, kinds_before) << query;

    PlanPtr row_only = optimize_plan(std::move(before), nullptr, read_only, true);
    RowSchema a, b;
    build_row_schema(a, *after);
    build_row_schema(b, *row_only);
    EXPECT_EQ(a.names, b.names) << query;
  }
}

}  // namespace
}  // namespace dadavid::cypher
