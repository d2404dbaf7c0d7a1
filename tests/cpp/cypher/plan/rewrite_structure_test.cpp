// Optimizer steps 7, 10, 11 and 18 on plans from query texts, compared as
// outlines: the vector top-k operator, join re-rooting, cycle closing and
// the expand-intersect fusion, each with the shapes it must leave alone.
#include <gtest/gtest.h>

#include "cypher/plan/optimize/rewrite_steps.h"
#include "rewrite_outline.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;
using testing::rewrite_outline;
using testing::rewritten;

struct StructureCase {
  std::string_view query;
  std::string_view outline;
};

void expect_structure_outlines(const std::vector<StructureCase>& cases,
                               bool row_pipeline_only = false) {
  for (const StructureCase& c : cases)
    EXPECT_EQ(rewritten(c.query, nullptr, row_pipeline_only), c.outline) << c.query;
}

TEST(VectorTopK, OrderByDistanceWithLimitBecomesOneLeaf) {
  expect_structure_outlines({
      {"MATCH (n:Doc) RETURN n ORDER BY vector_dist(n, $q) LIMIT 5",
       "Limit[0,5] > Project > VectorTopK[n:Doc k=5 q=$q]"},
      // The Limit stays and still skips: the leaf delivers skip + count.
      {"MATCH (n:Doc) RETURN n ORDER BY vector_dist(n, $q) SKIP 3 LIMIT 5",
       "Limit[3,5] > Project > VectorTopK[n:Doc k=8 q=$q]"},
      {"MATCH (n:Doc) RETURN n ORDER BY VECTOR_DIST($q, n) LIMIT 2",
       "Limit[0,2] > Project > VectorTopK[n:Doc k=2 q=$q]"},
      {"MATCH (n) RETURN n ORDER BY vector_dist(n, [0.1, $x, [1, 2]]) LIMIT 1",
       "Limit[0,1] > Project > VectorTopK[n:* k=1 q=[0.1, $x, [1, 2]]]"},
      {"MATCH (n:Doc) RETURN n ORDER BY vector_dist(n, []) LIMIT 1",
       "Limit[0,1] > Project > VectorTopK[n:Doc k=1 q=[]]"},
      // Equalities on the node, either way round, null included, in order
      // from the sort down.
      {"MATCH (n:Doc) WHERE n.lang = 'en' AND 'x' = n.src AND n.t = null "
       "RETURN n ORDER BY vector_dist(n, $q) LIMIT 5",
       "Limit[0,5] > Project > VectorTopK[n:Doc k=5 q=$q {t = null, src = 'x', lang = 'en'}]"},
  });
}

TEST(VectorTopK, OtherShapesKeepTheSort) {
  const char* const declined[] = {
      "MATCH (n:Doc) RETURN n ORDER BY vector_dist(n.embedding, $q) LIMIT 5",
      "MATCH (n:Doc), (m) RETURN n ORDER BY vector_dist(n, m.v) LIMIT 5",
      "MATCH (n:Doc), (m) RETURN n ORDER BY vector_dist(n, [1.0, m.x]) LIMIT 5",
      "MATCH (n:Doc) RETURN n ORDER BY vector_dist(n, $q) DESC LIMIT 5",
      "MATCH (n:Doc) RETURN n ORDER BY vector_dist(n, $q), n.x LIMIT 5",
      "MATCH (n:Doc) RETURN n ORDER BY vector_dist(n, $q)",
      "MATCH (n:Doc) RETURN n ORDER BY vector_dist(n, $q, 1) LIMIT 5",
      "MATCH (n:Doc) WHERE n.year > 2000 RETURN n ORDER BY vector_dist(n, $q) LIMIT 5",
      "MATCH (n:Doc) WHERE n.lang <> 'en' RETURN n ORDER BY vector_dist(n, $q) LIMIT 5",
      "MATCH (n:Doc) WHERE n.a = n.b RETURN n ORDER BY vector_dist(n, $q) LIMIT 5",
      "MATCH (n:Doc:Text) RETURN n ORDER BY vector_dist(n, $q) LIMIT 5",
      "MATCH (n:Doc) RETURN DISTINCT n ORDER BY vector_dist(n, $q) LIMIT 5",
  };
  for (const char* q : declined)
    EXPECT_EQ(rewritten(q).find("VectorTopK"), std::string::npos) << q << "\n" << rewritten(q);
}

// Hand-made plans for what a query cannot write: a skip and count whose sum
// passes the largest count, and two projections in between.
PlanPtr top_k_plan(uint64_t skip, uint64_t count, int projections) {
  std::vector<ExprPtr> args;
  args.push_back(make_expr(Expr::Prop{"n", ""}));
  args.push_back(make_expr(Expr::Param{"q"}));
  PlanPtr plan = make_plan(LP::LabelScan{"n", std::nullopt});
  for (int i = 0; i < projections; ++i) {
    std::vector<ProjectionItem> items;
    items.push_back(ProjectionItem{make_expr(Expr::Prop{"n", ""}), std::nullopt});
    plan = make_plan(LP::Project{std::move(plan), std::move(items), false});
  }
  std::vector<SortItem> sort;
  sort.push_back(SortItem{make_expr(Expr::FunctionCall{"vector_dist", std::move(args)}), true});
  plan = make_plan(LP::Sort{std::move(plan), std::move(sort)});
  return make_plan(LP::Limit{std::move(plan), skip, count});
}

TEST(VectorTopK, KSaturatesAndOneProjectionAtMost) {
  EXPECT_EQ(rewrite_outline(*rewrite_vector_top_k(top_k_plan(kUnbounded - 1, 5, 0))),
            "Limit[18446744073709551614,5] > VectorTopK[n:* k=18446744073709551615 q=$q]");
  EXPECT_EQ(rewrite_outline(*rewrite_vector_top_k(top_k_plan(1, 2, 2))),
            "Limit[1,2] > Sort > Project > Project > LabelScan[n]");
}

TEST(JoinRerooting, AChainSharingOnlyItsScanVariableGrowsFromTheOtherSide) {
  expect_structure_outlines({
      {"MATCH (a)-[r]->(b) MATCH (b:L)-[s]->(c) RETURN a, c",
       "Project > Expand[b-s->c] > Filter[b:L] > Expand[a-r->b] > LabelScan[a]"},
      {"MATCH (a)-[r]->(b) MATCH (b)-[s]->(c)-[t]->(d) WHERE c.x = 1 RETURN d",
       "Project > Expand[c-t->d] > Filter[c.x = 1] > Expand[b-s->c] > Expand[a-r->b] > "
       "LabelScan[a]"},
      {"MATCH (a) MATCH (a:L) RETURN a", "Project > Filter[a:L] > LabelScan[a]"},
      // Both sides qualify: the right one is grafted onto the left.
      {"MATCH (a:A) MATCH (a) RETURN a", "Project > Filter[a:A] > LabelScan[a]"},
      // The chain may be the left side.
      {"MATCH (a)-[r]->(b)-[s]->(c) MATCH (c:C) RETURN a",
       "Project > Filter[c:C] > Expand[b-s->c] > Expand[a-r->b] > LabelScan[a]"},
      // A single hop fixed by a range of one still counts as a single hop.
      {"MATCH (a)-[r]->(b) MATCH (b)-[s*1..1]->(c) RETURN c",
       "Project > Expand[b-s->c] > Expand[a-r->b] > LabelScan[a]"},
      // Hop ranges anywhere in the chain.
      {"MATCH (a)-[r]->(b) MATCH (b)-[s*1..3]->(c)-[t]->(d) RETURN c",
       "Project > Expand[c-t->d] > Expand[b-s->c*1..3] > Expand[a-r->b] > LabelScan[a]"},
  });
}

TEST(JoinRerooting, JoinsThatStay) {
  expect_structure_outlines({
      // Two shared variables.
      {"MATCH (a)-[r]->(b) MATCH (a)-[s]->(b) RETURN a",
       "Project > HashJoin(Expand[a-r->b] > LabelScan[a] | Expand[a-s->b] > LabelScan[a])"},
      // A path in the chain.
      {"MATCH (a)-[r]->(b) MATCH p = (b)-[s]->(c) RETURN p",
       "Project > HashJoin(Expand[a-r->b] > LabelScan[a] | Project > Expand[b-s->c] > "
       "LabelScan[b])"},
      // An optional side.
      {"MATCH (a) OPTIONAL MATCH (a)-[r]->(b) RETURN b",
       "Project > HashJoin(OptionalMatch > Expand[a-r->b] > LabelScan[a] | LabelScan[a])"},
      // Nothing shared.
      {"MATCH (a), (b) RETURN a", "Project > HashJoin(LabelScan[a] | LabelScan[b])"},
  });
}

TEST(JoinRerooting, ChainsEndingInASeekAreNotGrafted) {
  LP::NodeByIdSeek seek{"b", std::nullopt, make_expr(Expr::Param{"id"})};
  LP::Expand e;
  e.input = make_plan(std::move(seek));
  e.src_var = "b";
  e.rel_var = "s";
  e.dst_var = "c";
  LP::Expand x;
  x.input = make_plan(LP::LabelScan{"a", std::nullopt});
  x.src_var = "a";
  x.rel_var = "r";
  x.dst_var = "b";
  PlanPtr plan = make_plan(LP::HashJoin{make_plan(std::move(x)), make_plan(std::move(e))});
  PlannerStats no_graph(nullptr);
  EXPECT_EQ(rewrite_outline(*reroot_join_chain(std::move(plan), no_graph, KnownLabels{})),
            "HashJoin(Expand[a-r->b] > LabelScan[a] | Expand[b-s->c] > NodeByIdSeek)");
}

TEST(CycleClosing, AHopIntoABoundVariableClosesTheCycle) {
  // Under the row-pipeline switch step 18 does not fuse, so the joins show.
  expect_structure_outlines(
      {
          {"MATCH (a)-[r:T]->(b)-[s:U]->(c)-[t:V]->(a) RETURN a",
           "Project > MultiwayJoin[c-t:V->a] > Expand[b-s:U->c] > Expand[a-r:T->b] > "
           "LabelScan[a]"},
          {"MATCH (a)-[r]->(a) RETURN a", "Project > MultiwayJoin[a-r->a] > LabelScan[a]"},
          {"MATCH (a)-[r]->(b)<-[s]-(a) RETURN a",
           "Project > MultiwayJoin[b<-s-a] > Expand[a-r->b] > LabelScan[a]"},
          {"MATCH (a)-[r]->(b)-[s]-(a) RETURN a",
           "Project > MultiwayJoin[b-s-a] > Expand[a-r->b] > LabelScan[a]"},
          // Not closed: a hop range, and a target bound only by the other
          // side of a join above.
          {"MATCH (a)-[r]->(b)-[s*1..2]->(a) RETURN a",
           "Project > Expand[b-s->a*1..2] > Expand[a-r->b] > LabelScan[a]"},
          {"MATCH (a)-[r]->(b) MATCH (b)-[s]->(a) RETURN a",
           "Project > HashJoin(Expand[a-r->b] > LabelScan[a] | Expand[b-s->a] > "
           "LabelScan[b])"},
          // The third pattern shares both a and c with the re-rooted chain of
          // the first two: that join stays, and its hop is not closed.
          {"MATCH (a)-[r]->(b) MATCH (b)-[s]->(c) MATCH (c)-[t]->(a) RETURN a",
           "Project > HashJoin(Expand[b-s->c] > Expand[a-r->b] > LabelScan[a] | "
           "Expand[c-t->a] > LabelScan[c])"},
          // Below a barrier its own call closes; above it, a hop into a
          // name the barrier passes on closes too.
          {"MATCH (a)-[r]->(a) WITH a MATCH (a)-[s]->(a) RETURN a",
           "Project > MultiwayJoin[a-s->a] > Barrier > MultiwayJoin[a-r->a] > LabelScan[a]"},
          // A closed cycle counts for the hops above it.
          {"MATCH (a)-[r]->(a)-[s]->(a) RETURN a",
           "Project > MultiwayJoin[a-s->a] > MultiwayJoin[a-r->a] > LabelScan[a]"},
      },
      true);
}

TEST(ExpandIntersect, AClosingHopFusesWithTheHopBelowIt) {
  expect_structure_outlines({
      {"MATCH (a)-[r:T]->(b)-[s:U]->(c)-[t:V]->(a) RETURN a",
       "Project > ExpandIntersect[b-s:U->c, c-t:V->a] > Expand[a-r:T->b] > LabelScan[a]"},
      // The filters in between move above, in their order.
      {"MATCH (a)-[r]->(b)-[s]->(c)-[t]->(a) WHERE c.x = 1 AND c.y = 2 RETURN a",
       "Project > Filter[c.y = 2] > Filter[c.x = 1] > ExpandIntersect[b-s->c, c-t->a] > "
       "Expand[a-r->b] > LabelScan[a]"},
      // Two hops between the same two nodes.
      {"MATCH (a)-[r]->(b)-[s]->(a) RETURN a",
       "Project > ExpandIntersect[a-r->b, b-s->a] > LabelScan[a]"},
      {"MATCH (a)<-[r]-(b)<-[s]-(a) RETURN a",
       "Project > ExpandIntersect[a<-r-b, b<-s-a] > LabelScan[a]"},
      // Inside a barrier's input and an optional part.
      {"MATCH (a)-[r]->(b)-[s]->(a) WITH a RETURN a",
       "Project > Barrier > ExpandIntersect[a-r->b, b-s->a] > LabelScan[a]"},
      {"MATCH (x) OPTIONAL MATCH (x)-[r]->(b)-[s]->(x) RETURN x",
       "Project > HashJoin(OptionalMatch > ExpandIntersect[x-r->b, b-s->x] > LabelScan[x] | "
       "LabelScan[x])"},
  });
}

TEST(ExpandIntersect, ShapesThatStayJoins) {
  expect_structure_outlines({
      // Undirected closing hop, or undirected hop below.
      {"MATCH (a)-[r]->(b)-[s]-(a) RETURN a",
       "Project > MultiwayJoin[b-s-a] > Expand[a-r->b] > LabelScan[a]"},
      {"MATCH (a)-[r]-(b)-[s]->(a) RETURN a",
       "Project > MultiwayJoin[b-s->a] > Expand[a-r-b] > LabelScan[a]"},
      // The closing end is bound by the hop itself, not by its input.
      {"MATCH (a)-[r]->(c)-[s]->(c) RETURN a",
       "Project > MultiwayJoin[c-s->c] > Expand[a-r->c] > LabelScan[a]"},
      // Two closing hops in a row: the upper one is over a join.
      {"MATCH (a)-[r]->(b)-[s]->(a)-[t]->(b) RETURN a",
       "Project > MultiwayJoin[a-t->b] > ExpandIntersect[a-r->b, b-s->a] > LabelScan[a]"},
  });
  // Under the row-pipeline switch nothing fuses.
  expect_structure_outlines({{"MATCH (a)-[r]->(b)-[s]->(a) RETURN a",
                              "Project > MultiwayJoin[b-s->a] > Expand[a-r->b] > LabelScan[a]"}},
                            true);
}

TEST(ExpandIntersect, AClosingHopOverAnotherClosingHopOrAJoinStays) {
  LP::MultiwayJoin inner{
      make_plan(LP::LabelScan{"a", std::nullopt}), "a", "a", std::nullopt, "r", false, false, {}};
  LP::MultiwayJoin outer{
      make_plan(std::move(inner)), "a", "a", std::nullopt, "s", false, false, {}};
  EXPECT_EQ(rewrite_outline(*rewrite_expand_intersect(make_plan(std::move(outer)))),
            "MultiwayJoin[a-s->a] > MultiwayJoin[a-r->a] > LabelScan[a]");
}

}  // namespace
}  // namespace dadavid::cypher
