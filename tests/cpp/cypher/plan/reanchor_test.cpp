// Re-anchoring of expand chains at the end with fewer nodes or an indexed
// equality, and the chains that keep their anchor.
#include <gtest/gtest.h>

#include "cypher/plan/optimize/reanchor_expand_chains.h"
#include "plan_graph.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

class Reanchor : public testing::PlanGraph {
 protected:
  void SetUp() override {
    PlanGraph::SetUp();
    add_nodes("Big", 6);
    add_nodes("Small", 2);
    add_nodes("Same", 7);
    add_node({"Big"}, R"({"k": 1})");
  }
  // Row-only: the steps after the fifth leave the chain as it was built.
  std::string planned(std::string_view query, bool with_graph = true) {
    return explain(query, with_graph, true);
  }
};

TEST_F(Reanchor, StartsAtTheSmallerLabel) {
  EXPECT_EQ(planned("MATCH (a:Big)-[r:T]->(b)<-[s:U]-(c:Small) RETURN a"),
            "Project [a]\n"
            "  Filter a:Big\n"
            "    Expand b<-[r:T]-a\n"
            "      Expand c-[s:U]->b\n"
            "        LabelScan c:Small\n");
  // Undirected hops keep both flags: they read as outgoing either way.
  EXPECT_EQ(planned("MATCH (a:Big)-[r:T]-(c:Small) RETURN a"),
            "Project [a]\n  Filter a:Big\n    Expand c-[r:T]->a\n      LabelScan c:Small\n");
  // A variable-length hop keeps its lengths.
  EXPECT_EQ(planned("MATCH (a:Big)-[r:T*1..2]->(b)<-[s:U]-(c:Small) RETURN a"),
            "Project [a]\n"
            "  Filter a:Big\n"
            "    Expand b<-[r:T*1..2]-a\n"
            "      Expand c-[s:U]->b\n"
            "        LabelScan c:Small\n");
}

TEST_F(Reanchor, AnUnlabelledEndWithAnEqualityStartsTheChain) {
  EXPECT_EQ(planned("MATCH (a)-[r*1..3]->(c {k: 1}) RETURN a"),
            "Project [a]\n"
            "  Expand c<-[r:**1..3]-a\n"
            "    Filter c.k = 1\n"
            "      LabelScan c:*\n");
  // Not when the anchor has one too.
  const std::string both = planned("MATCH (a {k: 2})-[r*1..3]->(c {k: 1}) RETURN a");
  EXPECT_TRUE(both.substr(both.rfind("LabelScan")).starts_with("LabelScan a:")) << both;
}

TEST_F(Reanchor, AnIndexedEqualityDecides) {
  // The far end's equality wins over its larger label; the anchor's own
  // equality keeps the anchor even when the far label is smaller. Seek
  // selection then turns the equality on the new scan into an index seek.
  EXPECT_EQ(planned("MATCH (c:Small)-[r:T]->(a:Big {k: 1}) RETURN a"),
            "Project [a]\n"
            "  Filter c:Small\n"
            "    Expand a<-[r:T]-c\n"
            "      NodeIndexScan a:Big.k = 1\n");
  EXPECT_EQ(planned("MATCH (a:Big {k: 1})-[r:T]->(c:Small) RETURN a"),
            "Project [a]\n"
            "  Filter c:Small\n"
            "    Expand a-[r:T]->c\n"
            "      NodeIndexScan a:Big.k = 1\n");
}

TEST_F(Reanchor, ChainsThatKeepTheirAnchor) {
  const std::string_view queries[] = {
      "MATCH (a:Big)-[r:T]->(c:Same) RETURN a",              // equal counts
      "MATCH (a:Small)-[r:T]->(c:Big) RETURN a",             // far end larger
      "MATCH (a:Big)-[r:T]->(c) RETURN a",                   // no far label
      "MATCH p = (a:Big)-[r:T]->(c:Small) RETURN p",         // needs its path
      "MATCH (a:Big)-[r:T]->(b)-[s:T]->(a:Small) RETURN a",  // a cycle
      "MATCH (a)-[r:T]->(c:Small) RETURN a",                 // unlabelled anchor
  };
  for (std::string_view q : queries) {
    const std::string tree = planned(q);
    const std::string scan = tree.substr(tree.rfind("LabelScan"));
    EXPECT_TRUE(scan.starts_with("LabelScan a:")) << q << "\n" << tree;
  }
  // Without a handle nothing is known of counts or indexes.
  EXPECT_EQ(planned("MATCH (a:Big)-[r:T]->(c:Small) RETURN a", false),
            "Project [a]\n  Filter c:Small\n    Expand a-[r:T]->c\n      LabelScan a:Big\n");
}

TEST_F(Reanchor, RebuiltChainAndPredicateList) {
  PlanPtr plan =
      testing::logical_plan_of("MATCH (a:Big)-[r:T]->(b)-[s:U]->(c)-[t:V]->(d) RETURN a");
  ASSERT_TRUE(plan);
  PlanPtr chain = std::move(std::get<LP::Project>(plan->node).input);
  PredicateList predicates;
  predicates.push_back({FilterExpr::has_label("d", "Small"), 0, 1});
  predicates.push_back({FilterExpr::has_label("b", "Other"), 0, 1});
  predicates.push_back({FilterExpr::has_label("d", "Small"), 0, 1});
  // From another scope: names there may mean another binding.
  predicates.push_back({FilterExpr::has_label("d", "Small"), 0, 0});
  PlannerStats stats(handle_.get());
  chain = reanchor_expand_chain(std::move(chain), predicates, stats, 2, 1);
  // Both label tests of the new anchor in its scope are gone; the old
  // anchor's comes back last, with the levels it was given.
  ASSERT_EQ(predicates.size(), 3u);
  EXPECT_EQ(predicates[0].predicate.variable, "b");
  EXPECT_EQ(predicates[1].predicate.variable, "d");
  EXPECT_EQ(predicates[1].scope_depth, 0u);
  EXPECT_EQ(predicates[2].predicate.variable, "a");
  EXPECT_EQ(predicates[2].predicate.label, "Big");
  EXPECT_EQ(predicates[2].limit_depth, 2u);
  EXPECT_EQ(predicates[2].scope_depth, 1u);
  // Each new hop lists the relationships placed before it.
  std::vector<std::vector<std::string>> unique;
  const LogicalPlan* at = chain.get();
  while (const auto* e = at->get_if<LP::Expand>()) {
    unique.push_back(e->unique_rels);
    at = e->input.get();
  }
  EXPECT_EQ(unique, (std::vector<std::vector<std::string>>{{"t", "s"}, {"t"}, {}}));
  EXPECT_EQ(
      fmt_plan_tree(*chain),
      "Expand b<-[r:T]-a\n  Expand c<-[s:U]-b\n    Expand d<-[t:V]-c\n      LabelScan d:Small\n");
}

TEST_F(Reanchor, LabelPredicateHelpers) {
  PredicateList list;
  list.push_back({FilterExpr::has_label("x", "L"), 0});
  list.push_back({FilterExpr::has_label("x", "M"), 0});
  list.push_back({FilterExpr::has_label("y", "L"), 0});
  list.push_back({FilterExpr::has_label("y", "M"), 0, 1});
  EXPECT_EQ(find_label_predicate(list, "x", 0), "L");
  EXPECT_EQ(find_label_predicate(list, "z", 0), std::nullopt);
  EXPECT_EQ(find_label_predicate(list, "y", 1), "M");
  EXPECT_EQ(find_label_predicate(list, "x", 1), std::nullopt);
  remove_label_predicates(list, "x", "M", 0);
  remove_label_predicates(list, "y", "M", 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].predicate.variable, "y");
  EXPECT_EQ(list[2].scope_depth, 1u);
}

}  // namespace
}  // namespace dadavid::cypher
