// The optimizer with a graph handle: label counts in the join estimate, read
// once per call, and step 17's pruning of relationship variables nothing
// reads, with the conditions under which it runs.
#include <gtest/gtest.h>

#include "core/store/writes.h"
#include "core/temp_db.h"
#include "cypher/plan/optimize/choose_join_sides.h"
#include "cypher/plan/optimize/estimate_cardinality.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

class OptimizerWithGraph : public core::testing::TempDb {
 protected:
  void add_nodes(const std::string& label, int n) {
    must_write([&](core::lmdb::Txn& txn) -> core::CoreResult<void> {
      for (int i = 0; i < n; ++i)
        DADAVID_TRY(core::insert_node(s(), txn, {label}, json::Value::empty_object()));
      return {};
    });
  }

  // The rel_var of every Expand, root first.
  std::vector<std::string> rel_vars(std::string_view text, bool row_only = false,
                                    bool with_graph = true) {
    PlanPtr plan = testing::logical_plan_of(text);
    if (!plan) return {"unplanned"};
    const bool read_only = !plan_has_write_part(*plan);
    plan =
        optimize_plan(std::move(plan), with_graph ? handle_.get() : nullptr, read_only, row_only);
    std::vector<std::string> out;
    std::vector<const LogicalPlan*> pending{plan.get()};
    while (!pending.empty()) {
      const LogicalPlan* at = pending.back();
      pending.pop_back();
      std::visit(
          [&](const auto& op) {
            using N = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<N, LP::Expand>) out.push_back(op.rel_var);
            if constexpr (requires { op.input; }) {
              pending.push_back(op.input.get());
            } else if constexpr (requires { op.left; }) {
              pending.push_back(op.right.get());
              pending.push_back(op.left.get());
            }
          },
          at->node);
    }
    return out;
  }
  using Names = std::vector<std::string>;
};

TEST_F(OptimizerWithGraph, LabelCountsOrderJoinSides) {
  add_nodes("Big", 5);
  add_nodes("Small", 2);
  EXPECT_EQ(testing::optimized_outline("MATCH (s:Small), (b:Big) RETURN s", false, handle_.get()),
            "Project > HashJoin(LabelScan[b:Big] | LabelScan[s:Small])");
  // A label never created counts 1, like a missing statistic.
  EXPECT_EQ(
      testing::optimized_outline("MATCH (n:Nothing), (s:Small) RETURN s", false, handle_.get()),
      "Project > HashJoin(LabelScan[s:Small] | LabelScan[n:Nothing])");
}

TEST_F(OptimizerWithGraph, EachLabelCountIsReadOncePerCall) {
  add_nodes("A", 3);
  PlanPtr plan = testing::logical_plan_of("MATCH (a:A), (b:A), (c:A), (d:A) RETURN a");
  ASSERT_TRUE(plan);
  PlannerStats stats(handle_.get());
  KnownLabels known;
  plan = choose_join_sides(std::move(plan), stats, known);
  EXPECT_EQ(stats.reads(), 1u);
  EXPECT_EQ(estimate_cardinality(*plan, stats, known), 81u);
  EXPECT_EQ(stats.reads(), 1u);
}

TEST_F(OptimizerWithGraph, UnreadRelationshipVariablesAreDropped) {
  // Nothing reads r: dropped. The last hop's variable is read by nothing,
  // the first by the second's uniqueness test.
  EXPECT_EQ(rel_vars("MATCH (a)-[r]->(b) RETURN a, b"), Names{""});
  EXPECT_EQ(rel_vars("MATCH (a)-->(b)-->(c) RETURN c"), (Names{"", "_rel_0_0"}));
  EXPECT_EQ(rel_vars("MATCH (a)-[r*1..3]->(b) RETURN b"), Names{""});
}

TEST_F(OptimizerWithGraph, ReadRelationshipVariablesStay) {
  const struct {
    std::string_view query;
    Names expected;
  } cases[] = {
      {"MATCH (a)-[r]->(b) RETURN r", {"r"}},
      {"MATCH (a)-[r]->(b) WHERE r.w > 1 RETURN a", {"r"}},
      {"MATCH (a)-[r]->(b) RETURN a, count(r) AS c", {"r"}},
      {"MATCH (a)-[r]->(b) RETURN a ORDER BY r.w", {"r"}},
      {"MATCH (a)-[r]->(b) RETURN DISTINCT type(r)", {"r"}},
      {"MATCH p = (a)-[r]->(b) RETURN p", {"r"}},
      {"MATCH p = (a)-->(b) RETURN p", {"_rel_0_0"}},
      {"MATCH (a)-[r]->(b) RETURN *", {"r"}},
      // The operators above the WITH read r through its items.
      {"MATCH (a)-[r]->(b) WITH r RETURN r", {"r"}},
      {"MATCH (a)-[r]->(b) WITH * RETURN a", {"r"}},
      // Two patterns meeting on r join on it.
      {"MATCH (a)-[r]->(b) MATCH (c)-[r]->(d) RETURN a", {"r", "r"}},
      {"MATCH (a)-[r]->(b) OPTIONAL MATCH (b)-[s]->(c) RETURN a", {"", "s"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rel_vars(c.query), c.expected) << c.query;
  // Pruned below a barrier whose items do not read it.
  EXPECT_EQ(rel_vars("MATCH (a)-[r]->(b) WITH a RETURN a"), Names{""});
}

TEST_F(OptimizerWithGraph, PruningRunsOnlyForReadOnlyPlansOutsideTheRowPipeline) {
  EXPECT_EQ(rel_vars("MATCH (a)-[r]->(b) RETURN a", true), Names{"r"});
  EXPECT_EQ(rel_vars("MATCH (a)-[r]->(b) RETURN a", false, false), Names{"r"});
  EXPECT_EQ(rel_vars("MATCH (a)-[r]->(b) WITH a SET a.x = 1 RETURN a"), Names{"r"});
}

}  // namespace
}  // namespace dadavid::cypher
