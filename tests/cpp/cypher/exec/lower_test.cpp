// Lowering: which state each plan shape becomes, the fusion rules and their
// boundaries, and what the states copy from the plan.
#include <gtest/gtest.h>

#include "cypher/exec/row/lower.h"
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// Root first: "Limit[5,10] > Sort[15] > LabelScan[n]".
std::string state_outline(const OperatorState& s) {
  std::string head = std::visit(
      [](const auto& st) -> std::string {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, LabelScanState>) {
          std::string r = "LabelScan[" + st.variable;
          if (st.restriction) r += " restricted:" + std::to_string(st.restriction->size());
          return r + "]";
        } else if constexpr (std::is_same_v<S, LeafState>) {
          return "Leaf";
        } else if constexpr (std::is_same_v<S, ProjectState>) {
          return "Project";
        } else if constexpr (std::is_same_v<S, FilterState>) {
          return "Filter";
        } else if constexpr (std::is_same_v<S, ExpandState>) {
          return "Expand[" + st.hop.src_var + "->" + st.hop.dst_var + "]";
        } else if constexpr (std::is_same_v<S, HashJoinState>) {
          return std::string("HashJoin[") + (st.null_vars ? "outer" : "inner") + "]";
        } else if constexpr (std::is_same_v<S, ExpandChainState>) {
          std::string r = "Chain[";
          for (const ExpandStep& step : st.steps) r += step.src_var + "->" + step.dst_var + ";";
          return r + "]";
        } else if constexpr (std::is_same_v<S, ExpandFilterState>) {
          return "ExpandFilter[" + st.src_var + "->" + st.dst_var + "]";
        } else if constexpr (std::is_same_v<S, SortState>) {
          return "Sort[" + (st.limit ? std::to_string(*st.limit) : std::string("all")) + "]";
        } else if constexpr (std::is_same_v<S, RestrictState>) {
          std::string r = "Restrict[";
          for (const auto& [name, ids] : st.restrictions)
            r += name + ":" + std::to_string(ids.size());
          return r + "]";
        } else if constexpr (std::is_same_v<S, LimitState>) {
          return "Limit[" + std::to_string(st.skip) + "," + std::to_string(st.count) + "]";
        } else {
          return "Other";
        }
      },
      s.node);
  const OperatorState* input = state_input(const_cast<OperatorState&>(s));
  return input ? head + " > " + state_outline(*input) : head;
}

std::string lowered(std::string_view text) {
  PlanPtr plan = logical_plan_of(text);
  if (!plan) return "unplanned";
  plan = optimize_plan(std::move(plan), nullptr, true, true);
  return state_outline(*lower_plan(*plan));
}

struct LowerCase {
  std::string_view query;
  std::string_view outline;
};

TEST(Lowering, FusionRulesAndTheirBoundaries) {
  const LowerCase cases[] = {
      // Two connected single hops chain, the lower hop first.
      {"MATCH (a)-[:R]->(b)-[:S]->(c) RETURN c", "Project > Chain[a->b;b->c;] > LabelScan[a]"},
      // A variable-length hop is never chained; the single hop below it is
      // lowered on its own.
      {"MATCH (a)-[:R]->(b)-[:S*1..2]->(c) RETURN c",
       "Project > Expand[b->c] > Expand[a->b] > LabelScan[a]"},
      // Undirected hops neither chain nor fuse.
      {"MATCH (a)-[:R]-(b)-[:S]-(c) RETURN c",
       "Project > Expand[b->c] > Expand[a->b] > LabelScan[a]"},
      {"MATCH (a)-[:R]-(b) WHERE b.x > 1 RETURN b",
       "Project > Filter > Expand[a->b] > LabelScan[a]"},
      // A comparison over a single hop fuses; over a chain only the top hop.
      {"MATCH (a)-[:R]->(b) WHERE b.x > 1 RETURN b", "Project > ExpandFilter[a->b] > LabelScan[a]"},
      {"MATCH (a)-[:R]->(b)-[:S]->(c) WHERE c.x > 1 RETURN c",
       "Project > ExpandFilter[b->c] > Expand[a->b] > LabelScan[a]"},
      // A label test over a hop stays a filter over an expand.
      {"MATCH (a)-[:R]->(b:L) RETURN b", "Project > Filter > Expand[a->b] > LabelScan[a]"},
      // A Sort under a Limit keeps skip + count rows, saturating.
      {"MATCH (n) RETURN n ORDER BY n.x SKIP 5 LIMIT 10",
       "Limit[5,10] > Sort[15] > Project > LabelScan[n]"},
      {"MATCH (n) RETURN n ORDER BY n.x", "Sort[all] > Project > LabelScan[n]"},
  };
  for (const LowerCase& c : cases) EXPECT_EQ(lowered(c.query), c.outline) << c.query;
}

TEST(Lowering, TheSortLimitSaturates) {
  LogicalPlan::Sort sort;
  sort.input = make_plan(LogicalPlan::LabelScan{"n", std::nullopt});
  LogicalPlan::Limit limit;
  limit.input = make_plan(std::move(sort));
  limit.skip = 5;
  limit.count = kUnbounded;
  PlanPtr plan = make_plan(std::move(limit));
  EXPECT_EQ(state_outline(*lower_plan(*plan)),
            "Limit[5,18446744073709551615] > Sort[18446744073709551615] > LabelScan[n]");
}

TEST(Lowering, StackedHopsThatDoNotConnectStaySeparate) {
  // (a)->(b) below, then an upper hop starting at c: not a chain.
  LogicalPlan::Expand lower;
  lower.input = make_plan(LogicalPlan::LabelScan{"a", std::nullopt});
  lower.src_var = "a";
  lower.rel_var = "r";
  lower.dst_var = "b";
  LogicalPlan::Expand upper;
  upper.input = make_plan(std::move(lower));
  upper.src_var = "c";
  upper.rel_var = "s";
  upper.dst_var = "d";
  PlanPtr plan = make_plan(std::move(upper));
  EXPECT_EQ(state_outline(*lower_plan(*plan)), "Expand[c->d] > Expand[a->b] > LabelScan[a]");
}

TEST(Lowering, RestrictionsReachEveryScanAndExpansionOfTheirVariable) {
  LogicalPlan::HashJoin join;
  // The sides of a join are kept as plans and not restricted.
  join.left = make_plan(LogicalPlan::LabelScan{"n", std::nullopt});
  join.right = make_plan(LogicalPlan::LabelScan{"m", std::nullopt});
  LogicalPlan::Expand e;
  e.input = make_plan(LogicalPlan::LabelScan{"n", std::string("L")});
  e.src_var = "n";
  e.rel_var = "r";
  e.dst_var = "m";
  e.is_undirected = true;
  PlanPtr plan = make_plan(std::move(e));
  ScanRestrictions r{{"n", {1, 2, 3}}, {"x", {4}}};
  EXPECT_EQ(state_outline(*lower_plan(*plan, r)), "Expand[n->m] > LabelScan[n restricted:3]");
  // An expansion reaching a restricted variable keeps the listed nodes' rows.
  ScanRestrictions reached{{"m", {4, 5}}};
  EXPECT_EQ(state_outline(*lower_plan(*plan, reached)),
            "Restrict[m:2] > Expand[n->m] > LabelScan[n]");
  PlanPtr scan_m = make_plan(LogicalPlan::LabelScan{"m", std::nullopt});
  EXPECT_EQ(state_outline(*lower_plan(*scan_m, r)), "LabelScan[m]");
  PlanPtr joined = make_plan(std::move(join));
  EXPECT_EQ(state_outline(*lower_plan(*joined, r)), "HashJoin[inner]");
}

TEST(Lowering, AnOptionalSideMakesAnOuterJoinWhicheverSideItIs) {
  for (bool optional_left : {true, false}) {
    LogicalPlan::OptionalMatch opt;
    opt.input = make_plan(LogicalPlan::LabelScan{"m", std::nullopt});
    opt.null_vars = {"m"};
    LogicalPlan::HashJoin join;
    PlanPtr other = make_plan(LogicalPlan::LabelScan{"n", std::nullopt});
    PlanPtr optional = make_plan(std::move(opt));
    join.left = optional_left ? std::move(optional) : std::move(other);
    join.right = optional_left ? std::move(other) : std::move(optional);
    PlanPtr plan = make_plan(std::move(join));
    StatePtr s = lower_plan(*plan);
    const auto* hj = s->get_if<HashJoinState>();
    ASSERT_TRUE(hj);
    ASSERT_TRUE(hj->null_vars);
    EXPECT_EQ(*hj->null_vars, std::vector<std::string>{"m"});
    // The build side is the optional side's input, the probe the other side.
    EXPECT_EQ(hj->build_plan->get_if<LogicalPlan::LabelScan>()->variable, "m");
    EXPECT_EQ(hj->probe_plan->get_if<LogicalPlan::LabelScan>()->variable, "n");
  }
}

TEST(Lowering, ADeepStateTreeReleasesWithoutRecursion) {
  StatePtr root = make_row_source({});
  for (int i = 0; i < 200000; ++i) {
    LimitState l;
    l.count = 1;
    l.input = std::move(root);
    root = make_state(std::move(l));
  }
  root.reset();
  SUCCEED();
}

}  // namespace
}  // namespace dadavid::cypher::testing
