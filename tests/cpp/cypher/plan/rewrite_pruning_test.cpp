// Optimizer step 17's pruning of typed hops that no relationship can match,
// on a small graph: which hops get a `Limit` of 0 above them, when the step
// runs at all, and that a write makes it look again.
#include <gtest/gtest.h>

#include "core/snapshot_fixture.h"
#include "core/stats/materialize.h"
#include "rewrite_outline.h"

namespace dadavid::cypher {
namespace {

class HopPruning : public core::testing::SnapshotDb {
 protected:
  void SetUp() override {
    SnapshotDb::SetUp();
    probe_.install(state(), core::testing::StarterProbe::Mode::Hold);
    // Relationships of type T run only from B nodes to A nodes.
    a_ = add_node({"A"});
    b_ = add_node({"B"});
    add_node({"C"});
    add_edge(b_, a_, "T");
    add_edge(a_, a_, "U");
  }

  std::string plan(std::string_view query) { return testing::rewritten(query, handle_.get()); }
  bool pruned(std::string_view query) {
    return plan(query).find("Limit[0,0]") != std::string::npos;
  }

  core::testing::StarterProbe probe_;
  core::NodeId a_ = 0, b_ = 0;
};

TEST_F(HopPruning, AHopNoRelationshipCanMatchYieldsNothing) {
  EXPECT_EQ(plan("MATCH (a:A)-[:T]->(b:B) RETURN a, b"),
            "Project > Filter[b:B] > Limit[0,0] > Expand[a-:T->b] > LabelScan[a:A]");
  // One impossible pair of labels is enough: no A node is the source of a T.
  EXPECT_TRUE(pruned("MATCH (x:B:A)-[:T]->(y:A) RETURN x"));
  // Labels known outside an optional part count for the hops inside it.
  EXPECT_TRUE(pruned("MATCH (a:A), (b:B) OPTIONAL MATCH (a)-[:T]->(b) RETURN a"));
  // Inside a barrier's input its own call prunes.
  EXPECT_TRUE(pruned("MATCH (a:A)-[:T]->(b:B) WITH a RETURN a"));
}

TEST_F(HopPruning, HopsThatMayMatchOrAreNotTestedStay) {
  const char* const kept[] = {
      "MATCH (a:A)<-[:T]-(b:B) RETURN a",
      "MATCH (a:A)-[:T]-(b:B) RETURN a",  // one direction is possible
      "MATCH (b:B)-[:T]->(a:A) RETURN a",
      "MATCH (a:A)-->(b:B) RETURN a",
      "MATCH (a:A)-[:T*1..2]->(b:B) RETURN a",
      "MATCH (a:A)-[:T]->(b) RETURN a",
      // Names the catalog never saw decide nothing.
      "MATCH (a:A)-[:T]->(b:Nope) RETURN a",
      "MATCH (a:A)-[:Nope]->(b:B) RETURN a",
      // Labels known only inside the optional part, or only before a WITH.
      "MATCH (a:A) OPTIONAL MATCH (a)-[:T]->(b:B) RETURN a",
      "MATCH (a:A) WITH a MATCH (a)-[:T]->(b:B) RETURN b",
  };
  for (const char* q : kept) EXPECT_FALSE(pruned(q)) << q << "\n" << plan(q);
}

TEST_F(HopPruning, RunsOnlyForReadOnlyPlansWithAHandleOutsideTheRowPipeline) {
  const std::string_view q = "MATCH (a:A)-[:T]->(b:B) RETURN a";
  EXPECT_TRUE(pruned(q));
  EXPECT_EQ(testing::rewritten(q).find("Limit[0,0]"), std::string::npos);
  EXPECT_EQ(testing::rewritten(q, handle_.get(), true).find("Limit[0,0]"), std::string::npos);
  EXPECT_FALSE(pruned("MATCH (a:A)-[:T]->(b:B) WITH a SET a.x = 1 RETURN a"));
}

TEST_F(HopPruning, AWriteThatAddsTheFirstMatchEndsThePruning) {
  const std::string_view q = "MATCH (a:A)-[:T]->(b:B) RETURN a";
  EXPECT_TRUE(pruned(q));
  EXPECT_TRUE(pruned(q));  // now from the probe cache
  add_edge(a_, b_, "T");
  EXPECT_FALSE(pruned(q));
}

TEST_F(HopPruning, CurrentEdgeStatisticsDecideUntilTheNextWrite) {
  ASSERT_TRUE(core::materialize_edge_statistics(*handle_).ok());
  EXPECT_TRUE(pruned("MATCH (a:A)-[:T]->(b:B) RETURN a"));
  EXPECT_FALSE(pruned("MATCH (b:B)-[:T]->(a:A) RETURN a"));
  add_edge(a_, b_, "T");
  EXPECT_FALSE(pruned("MATCH (a:A)-[:T]->(b:B) RETURN a"));
}

TEST_F(HopPruning, APrunedHopIsNotFusedIntoAnIntersection) {
  EXPECT_EQ(plan("MATCH (a:A)-[:T]->(b:B)-[:T]->(a) RETURN a"),
            "Project > MultiwayJoin[b-_rel_0_1:T->a] > Filter[b:B] > Limit[0,0] > "
            "Expand[a-_rel_0_0:T->b] > LabelScan[a:A]");
}

}  // namespace
}  // namespace dadavid::cypher
