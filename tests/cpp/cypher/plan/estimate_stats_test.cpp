// Row estimates against a store: label counts, the typed hop's fan-out from
// the edge statistics and its fallbacks, the freshness rule, selectivities,
// saturation, and each statistic read once per optimizer call.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "core/columns/column_build.h"
#include "core/columns/property_columns_cache.h"
#include "cypher/plan/optimize/estimate_cardinality.h"
#include "plan_graph.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

class Estimates : public testing::PlanGraph {
 protected:
  // The estimate of the query's converted plan, before any rewrite.
  uint64_t estimate(std::string_view query, bool with_graph = true) {
    PlanPtr plan = testing::logical_plan_of(query);
    if (!plan) return 0;
    PlannerStats stats(with_graph ? handle_.get() : nullptr);
    return estimate_cardinality(*plan, stats, KnownLabels{});
  }
  void set_label_count(uint32_t label_id, uint64_t count) {
    std::string value(8, '\0');
    for (int i = 0; i < 8; ++i) value[i] = static_cast<char>(count >> (56 - 8 * i));
    put_raw(s().meta, "stats:l:" + std::to_string(label_id), value);
  }
  void build_node_columns() {
    auto built = core::build_node_property_columns(s());
    ASSERT_TRUE(built.ok());
    std::unique_lock lock(handle_->node_columns->current_lock());
    handle_->node_columns->replace_current(std::move(built.value()));
  }
};

TEST(RowCounts, SaturateAndNeverDropBelowOne) {
  EXPECT_EQ(row_count_of(std::nan("")), 1u);
  EXPECT_EQ(row_count_of(-3.0), 1u);
  EXPECT_EQ(row_count_of(0.0), 1u);
  EXPECT_EQ(row_count_of(0.2), 1u);
  EXPECT_EQ(row_count_of(2.5), 3u);
  EXPECT_EQ(row_count_of(18446744073709551616.0), UINT64_MAX);
  EXPECT_EQ(row_count_of(INFINITY), UINT64_MAX);
  EXPECT_EQ(saturating_product(uint64_t{1} << 40, uint64_t{1} << 40), UINT64_MAX);
  EXPECT_EQ(saturating_product(3, 4), 12u);
}

TEST_F(Estimates, FixedNumbersWithoutAHandle) {
  const struct {
    std::string_view query;
    uint64_t rows;
  } cases[] = {
      {"MATCH (n) RETURN n", 1000},
      {"MATCH (n:L) RETURN n", 1},
      {"MATCH (n)-->(m) RETURN m", 100000},
      {"MATCH (n)-[:T]->(m) RETURN m", 10000},
      {"MATCH (n), (m) RETURN n", 1000000},
      {"MATCH (n) RETURN n LIMIT 1", 1000},
      {"MATCH (n) RETURN count(*)", 1000},
      {"UNWIND [1, 2] AS x RETURN x", 2},
      {"MATCH (n) WHERE n.age > 3 RETURN n", 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate(c.query, false), c.rows) << c.query;
}

TEST_F(Estimates, LabelCountsAndSaturation) {
  add_nodes("Five", 5);
  EXPECT_EQ(estimate("MATCH (n:Five) RETURN n"), 5u);
  EXPECT_EQ(estimate("MATCH (n:Never) RETURN n"), 1u);  // 0 raised to 1
  // An untyped hop multiplies by 100 whatever the statistics.
  EXPECT_EQ(estimate("MATCH (n:Five)-->(m) RETURN m"), 500u);
  add_nodes("Big", 1);
  set_label_count(1, uint64_t{1} << 40);
  EXPECT_EQ(estimate("MATCH (a:Big), (b:Big) RETURN a"), UINT64_MAX);
  EXPECT_EQ(estimate("MATCH (a:Big), (b:Big) UNWIND [1] AS x RETURN x"), UINT64_MAX);
}

TEST_F(Estimates, TypedHopFallsBackToTypeCountOverNodeCounter) {
  // No node ever created: the default factor.
  EXPECT_EQ(estimate("MATCH (a)-[:T]->(b) RETURN b"), 10000u);
  const auto n = add_nodes("N", 4);
  for (int i = 0; i < 10; ++i) add_edge(n[i % 4], n[(i + 1) % 4], "T");
  // 10 edges over 4 nodes: 2.5, raised to 3. A type without edges: 1.
  EXPECT_EQ(estimate("MATCH (a)-[:T]->(b) RETURN b"), 3000u);
  EXPECT_EQ(estimate("MATCH (a)-[:U]->(b) RETURN b"), 1000u);
  // A label without materialized statistics falls back the same way.
  EXPECT_EQ(estimate("MATCH (a:N)-[:T]->(b) RETURN b"), 12u);
}

TEST_F(Estimates, TypedHopFromFreshAndMildlyStaleStatistics) {
  const auto s = add_nodes("S", 2);
  const core::NodeId x = add_node({"X"});
  for (int i = 0; i < 7; ++i) add_edge(s[i % 2], x, "T");
  materialize();
  // 7 edges out of 2 nodes: 3.5, raised to 4.
  EXPECT_EQ(estimate("MATCH (a:S)-[:T]->(b) RETURN b"), 8u);
  // Incoming into X: 7 per X node.
  EXPECT_EQ(estimate("MATCH (a:X)<-[:T]-(b) RETURN b"), 7u);
  // Stale statistics hold while the type has at most doubled.
  for (int i = 0; i < 7; ++i) add_edge(s[0], x, "T");
  bump_generation();
  EXPECT_EQ(estimate("MATCH (a:S)-[:T]->(b) RETURN b"), 8u);
  add_edge(s[0], x, "T");
  // 15 edges over 3 nodes ever created: 5 per node.
  EXPECT_EQ(estimate("MATCH (a:S)-[:T]->(b) RETURN b"), 10u);
}

TEST_F(Estimates, TargetLabelShareOfAHop) {
  const auto s = add_nodes("S", 2);
  const core::NodeId x = add_node({"X"});
  const core::NodeId y = add_node({"Y"});
  add_edge(s[0], x, "T");
  add_edge(s[1], x, "T");
  add_edge(s[0], y, "T");
  add_edge(s[1], y, "T");
  add_node({"Z"});
  materialize();
  // 2 per S node, half of them to X; a label the hop never reaches keeps
  // one row, never none.
  EXPECT_EQ(estimate("MATCH (a:S)-[:T]->(b) RETURN b"), 4u);
  EXPECT_EQ(estimate("MATCH (a:S)-[:T]->(b:X) RETURN b"), 2u);
  EXPECT_EQ(estimate("MATCH (a:S)-[:T]->(b:Z) RETURN b"), 1u);
  EXPECT_EQ(estimate("MATCH (a:S)-[:T]->(b:Never) RETURN b"), 1u);
}

TEST_F(Estimates, ComparisonsUseThePropertyHistogram) {
  for (int i = 0; i < 100; ++i) add_node({"P"}, "{\"age\": " + std::to_string(i) + "}");
  // Before the columns exist there is no estimate.
  EXPECT_EQ(estimate("MATCH (n:P) WHERE n.age > 30 RETURN n"), 100u);
  build_node_columns();
  const uint64_t greater = estimate("MATCH (n:P) WHERE n.age > 30 RETURN n");
  EXPECT_LT(greater, 100u);
  EXPECT_GT(greater, 1u);
  EXPECT_EQ(estimate("MATCH (n:P) WHERE 30 < n.age RETURN n"), greater);
  EXPECT_EQ(estimate("MATCH (n:P) WHERE n.age >= 30 RETURN n"), greater);
  EXPECT_LT(estimate("MATCH (n:P) WHERE n.age < 10 RETURN n"), greater);
  const uint64_t equal = estimate("MATCH (n:P) WHERE n.age = 5 RETURN n");
  EXPECT_GE(equal, 1u);
  EXPECT_LE(equal, 3u);
  EXPECT_GE(estimate("MATCH (n:P) WHERE n.age <> 5 RETURN n"), 97u);
  // Parameters and two properties have no estimate.
  EXPECT_EQ(estimate("MATCH (n:P) WHERE n.age > $p RETURN n"), 100u);
  EXPECT_EQ(estimate("MATCH (n:P) WHERE n.age > n.x RETURN n"), 100u);
}

TEST_F(Estimates, EachStatisticIsReadOncePerOptimizerCall) {
  for (const char* label : {"A", "B", "C"}) {
    const auto n = add_nodes(label, 3);
    add_edge(n[0], n[1], "T");
  }
  materialize();
  // Six join inputs over three labels and one type: three label entries,
  // one type entry and one edge-statistics lookup.
  PlanPtr plan = testing::logical_plan_of(
      "MATCH (a:A)-[:T]->(b), (c:A)-[:T]->(d), (e:B), (f:B), (g:C), (h:C) RETURN a");
  ASSERT_TRUE(plan);
  PlannerStats stats(handle_.get());
  plan = optimize_plan(std::move(plan), stats, true, false);
  EXPECT_EQ(stats.reads(), 5u);
  // Without edge statistics the fallback adds the node counter, once.
  handle_->edge_stats->stats.reset();
  PlanPtr again = testing::logical_plan_of(
      "MATCH (a:A)-[:T]->(b), (c:A)-[:T]->(d), (e:B), (f:B), (g:C), (h:C) RETURN a");
  PlannerStats fresh(handle_.get());
  again = optimize_plan(std::move(again), fresh, true, false);
  EXPECT_EQ(fresh.reads(), 6u);
}

}  // namespace
}  // namespace dadavid::cypher
