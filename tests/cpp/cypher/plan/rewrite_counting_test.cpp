// Optimizer steps 13 to 16 on plans from query texts, compared as outlines:
// triangle counts, path counts, grouped degrees and the top-k window, with
// the shapes each must leave to the general operators.
#include <gtest/gtest.h>

#include "cypher/plan/optimize/filter_chain.h"
#include "cypher/plan/optimize/rewrite_steps.h"
#include "rewrite_outline.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;
using testing::rewrite_outline;
using testing::rewritten;

// Both views point at string literals in these tests, which live for the whole run, so nothing
// needs to be copied.
struct Case {
  std::string_view query;
  std::string_view outline;
};

void expect_outlines(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(rewritten(c.query), c.outline) << c.query;
}

// The query's outline must not hold `leaf`.
void expect_declined(std::string_view leaf, const std::vector<std::string_view>& queries) {
  // The rewrite in the message is evaluated only when the check fails, and it prints the outline
  // that held the unwanted operator.
  for (std::string_view q : queries)
    EXPECT_EQ(rewritten(q).find(leaf), std::string::npos) << q << "\n" << rewritten(q);
}

TEST(TriangleCount, ACountOverAClosedDirectedTriangle) {
  // The alias n does not reach the operator: the count is produced as _ret_agg_0 and the Project
  // above renames it. Counting t gives the same number as counting rows, because a variable bound
  // by a plain MATCH is not null.
  expect_outlines({
      {"MATCH (a:P)-[:T]->(b)-[:U]->(c)-[:V]->(a) RETURN count(*)",
       "Project > TriangleCount[(a:P)-T->(b)-U->(c)-V->(a) AS _ret_agg_0]"},
      {"MATCH (a:P)-[:T]->(b:Q)-[:U]->(c:R)-[:V]->(a) RETURN count(*) AS n",
       "Project > TriangleCount[(a:P)-T->(b:Q)-U->(c:R)-V->(a) AS _ret_agg_0]"},
      // Untyped hops, and counting a pattern variable.
      {"MATCH (a)-[r]->(b)-[s]->(c)-[t]->(a) RETURN count(t)",
       "Project > TriangleCount[(a)-*->(b)-*->(c)-*->(a) AS _ret_agg_0]"},
      // Under a sort and a limit the count is still found.
      {"MATCH (a)-->(b)-->(c)-->(a) RETURN count(*) AS n ORDER BY n LIMIT 1",
       "Limit[0,1] > Sort > Project > TriangleCount[(a)-*->(b)-*->(c)-*->(a) AS _ret_agg_0]"},
  });
}

TEST(TriangleCount, OtherCyclesAndCountsStay) {
  // The operator's outline has room for one label per corner and no property tests, which rules
  // out the first three queries. The next three turn a hop against the cycle or leave it
  // undirected. A distinct count, or a count of a property that may be null, can be lower than the
  // number of triangles, and a grouping key asks for many counts instead of one.
  expect_declined("TriangleCount",
                  {
                      "MATCH (a)-->(b)-->(c)-->(a) WHERE b.x = 1 RETURN count(*)",
                      "MATCH (a)-->(b:Q:S)-->(c)-->(a) RETURN count(*)",
                      "MATCH (a)-->(b)-->(c:R)-->(a) WHERE c:S RETURN count(*)",
                      "MATCH (a)-->(b)-->(c)<--(a) RETURN count(*)",
                      "MATCH (a)-->(b)-->(c)--(a) RETURN count(*)",
                      "MATCH (a)<--(b)-->(c)-->(a) RETURN count(*)",
                      "MATCH (a)-->(b)-->(c)-->(a) RETURN count(DISTINCT a)",
                      "MATCH (a)-->(b)-->(c)-->(a) RETURN count(a.x)",
                      "MATCH (a)-->(b)-->(c)-->(a) RETURN a, count(*)",
                      "MATCH (a)-->(b)-->(c)-->(a) RETURN sum(1)",
                      // Two patterns give no uniqueness between their hops.
                      "MATCH (a)-[r]->(b)-[s]->(c) MATCH (c)-[t]->(a) RETURN count(*)",
                      // Four hops, and a two-cycle.
                      "MATCH (a)-->(b)-->(c)-->(d)-->(a) RETURN count(*)",
                      "MATCH (a)-->(b)-->(a) RETURN count(*)",
                  });
}

TEST(PathCount, ACountOverOneOrTwoForwardHops) {
  // Vertices are renamed v0, v1, v2 along the path, and each comparison moves to the vertex it
  // tests: b.age >= 3 ends up on v1. The outline need not follow the query's order, as flag comes
  // before name although the query names it first. Counting b equals counting rows, since b is
  // bound in every match.
  expect_outlines({
      {"MATCH (a:L)-[:T]->(b) WHERE a.age > 30 RETURN count(*)",
       "Project > PathCount[(v0:L {age > 30})-T->(v1) AS _ret_agg_0]"},
      // A literal on the left is mirrored.
      {"MATCH (a:L)-[:T]->(b) WHERE 30 < a.age RETURN count(*)",
       "Project > PathCount[(v0:L {age > 30})-T->(v1) AS _ret_agg_0]"},
      {"MATCH (a:L)-[:T]->(b:M) WHERE b.age >= 3 AND a.name = 'x' AND a.flag = true "
       "RETURN count(b)",
       "Project > PathCount[(v0:L {flag = true, name = 'x'})-T->(v1:M {age >= 3}) AS "
       "_ret_agg_0]"},
      {"MATCH (a:L)-[:T]->(b)-[:U]->(c) RETURN count(*)",
       "Project > PathCount[(v0:L)-T->(v1)-U->(v2) AS _ret_agg_0]"},
      {"MATCH (a)-->(b:M)-->(c:N) WHERE c.w <= 1.5 RETURN count(*)",
       "Project > PathCount[(v0)-*->(v1:M)-*->(v2:N {w <= 1.5}) AS _ret_agg_0]"},
      // A label test on the scanned node that repeats its label.
      {"MATCH (a:L:L)-[:T]->(b) RETURN count(*)",
       "Project > PathCount[(v0:L)-T->(v1) AS _ret_agg_0]"},
  });
}

TEST(PathCount, OtherPathsAndPredicatesStay) {
  // A string is accepted for equality, as name = 'x' above shows, but not for an ordering, so
  // a.name < 'x' stays. The literals null and [1], a parameter, a second property and the operator
  // <> are all left to the general filter. The range *1..1 is declined even though it can only
  // match one hop, because it is still a variable-length hop.
  expect_declined("PathCount",
                  {
                      // Comparisons on a vertex without a label.
                      "MATCH (a)-[:T]->(b) WHERE b.age > 30 RETURN count(*)",
                      "MATCH (a)-[:T]->(b) WHERE a.age > 30 RETURN count(*)",
                      // Predicates the chain does not take.
                      "MATCH (a:L)-[:T]->(b) WHERE a.name < 'x' RETURN count(*)",
                      "MATCH (a:L)-[:T]->(b) WHERE a.x = null RETURN count(*)",
                      "MATCH (a:L)-[:T]->(b) WHERE a.x = [1] RETURN count(*)",
                      "MATCH (a:L)-[:T]->(b) WHERE a.x <> 1 RETURN count(*)",
                      "MATCH (a:L)-[:T]->(b) WHERE a.x = $p RETURN count(*)",
                      "MATCH (a:L)-[:T]->(b:L) WHERE a.x = b.x RETURN count(*)",
                      // A test of the upper hop's source above it, or a second label.
                      "MATCH (a:L)-[:T]->(b)-[:U]->(c) WHERE b:M AND c:N AND a.x = 1 AND b.y = 1 "
                      "RETURN count(*)",
                      "MATCH (a:L:K)-[:T]->(b) RETURN count(*)",
                      // Directions, ranges, paths, three hops.
                      "MATCH (a:L)<-[:T]-(b) RETURN count(*)",
                      "MATCH (a:L)-[:T]-(b) RETURN count(*)",
                      "MATCH (a:L)-[:T*1..2]->(b) RETURN count(*)",
                      "MATCH (a:L)-[:T*1..1]->(b) RETURN count(*)",
                      "MATCH p = (a:L)-[:T]->(b) RETURN count(*)",
                      "MATCH (a:L)-->(b)-->(c)-->(d) RETURN count(*)",
                      // Counts that are not plain.
                      "MATCH (a:L)-[:T]->(b) RETURN count(DISTINCT b)",
                      "MATCH (a:L)-[:T]->(b) RETURN count(b.x)",
                      "MATCH (a:L)-[:T]->(b) RETURN a.x, count(*)",
                      // A count below a join is not visited.
                      "MATCH (x) WITH count(*) AS c MATCH (a:L)-[:T]->(b) RETURN c",
                  });
}

TEST(GroupedDegree, ACountPerFarEndOfOneHop) {
  // The outline calls the counted node c, while the group node keeps its own variable. The arrow
  // follows the direction of the relationship, so (a:L)<-[:T]-(b) is listed from b to c. A plain
  // count(a) turns into count(*) because a is bound in every row, but count(a.age) must stay a
  // property count, since it skips nulls. count(DISTINCT a) also stays, because two relationships
  // between the same pair would otherwise count one node twice.
  expect_outlines({
      {"MATCH (a:L)-[:T]->(b) RETURN b.name AS name, count(*) AS c",
       "Project > GroupedDegree[(c:L)-T->(b) group=b.name AS name count(*) AS _ret_agg_0]"},
      {"MATCH (a:L)<-[:T]-(b) RETURN b.name, count(*)",
       "Project > GroupedDegree[(b)-T->(c:L) group=b.name count(*) AS _ret_agg_0]"},
      {"MATCH (a)-->(b:M) RETURN b.x, b.y, count(a.age)",
       "Project > GroupedDegree[(c)-*->(b:M) group=b.x, b.y count(c.age) AS _ret_agg_0]"},
      {"MATCH (a:L)-[:T]->(b) WHERE a.age > 3 RETURN b.name, count(a)",
       "Project > GroupedDegree[(c:L {age > 3})-T->(b) group=b.name count(*) AS "
       "_ret_agg_0]"},
      {"MATCH (a:L)-[:T]->(b:M) RETURN b.name, count(DISTINCT a)",
       "Project > GroupedDegree[(c:L)-T->(b:M) group=b.name count(DISTINCT c) AS _ret_agg_0]"},
      {"MATCH (a:L)<-[:T]-(b) RETURN a.name, count(DISTINCT b)",
       "Project > GroupedDegree[(c)-T->(a:L) group=a.name count(DISTINCT c) AS _ret_agg_0]"},
  });
}

TEST(GroupedDegree, ACountPerScannedNodeOfOneHop) {
  // Here the scanned node is the group and the far end is counted, the mirror of the test above. A
  // filter on the counted end goes along with it, so b.age > 3 becomes part of (c:M {age > 3}). In
  // the last query both ends have the label L, and each keeps it.
  expect_outlines({
      {"MATCH (a:L)-[:T]->() RETURN a.name AS name, count(*) AS c",
       "Project > GroupedDegree[(a:L)-T->(c) group=a.name AS name count(*) AS _ret_agg_0]"},
      {"MATCH (a:L)<-[:T]-(b) RETURN a.name, count(b)",
       "Project > GroupedDegree[(c)-T->(a:L) group=a.name count(*) AS _ret_agg_0]"},
      {"MATCH (a)-->(b:M) WHERE b.age > 3 RETURN a.x, a.y, count(b.age)",
       "Project > GroupedDegree[(a)-*->(c:M {age > 3}) group=a.x, a.y count(c.age) AS "
       "_ret_agg_0]"},
      {"MATCH (a:L)-[:T]->(b:L) RETURN a.name, count(*)",
       "Project > GroupedDegree[(a:L)-T->(c:L) group=a.name count(*) AS _ret_agg_0]"},
  });
  // The same comparison on a.age that is accepted when a is the counted node is refused when a is
  // the group node. Keys taken from both ends are refused too, since the operator has a single
  // group node.
  expect_declined("GroupedDegree",
                  {
                      // The group node may only be tested for labels.
                      "MATCH (a:L)-[:T]->(b) WHERE a.age > 3 RETURN a.name, count(*)",
                      "MATCH (a:L {k: 1})-[:T]->(b) RETURN a.name, count(*)",
                      "MATCH (a:L)-[:T]->(b) WHERE a:K RETURN a.name, count(*)",
                      // A comparison on the counted end needs its label.
                      "MATCH (a:L)-[:T]->(b) WHERE b.age > 3 RETURN a.name, count(*)",
                      "MATCH (a:L)-[:T]->(b) RETURN a.name, count(a.x)",
                      "MATCH (a:L)-[:T]->(b) RETURN a.name, b.name, count(*)",
                  });
}

TEST(GroupedDegree, OtherGroupingsStay) {
  // The first three count the group node or the distinct values of a property, not the nodes at
  // the other end. The next three have a second aggregate, no key at all, or the whole node as a
  // key. The rest filter the group node by a property, compare on an unlabelled node, or match
  // something other than one directed hop between two different variables.
  expect_declined("GroupedDegree",
                  {
                      "MATCH (a:L)-[:T]->(b) RETURN b.name, count(b)",
                      "MATCH (a:L)-[:T]->(b) RETURN b.name, count(DISTINCT a.x)",
                      "MATCH (a:L)-[:T]->(b) RETURN b.name, count(DISTINCT b)",
                      "MATCH (a:L)-[:T]->(b) RETURN b.name, count(*), sum(a.x)",
                      "MATCH (a:L)-[:T]->(b) RETURN count(*)",
                      "MATCH (a:L)-[:T]->(b) RETURN b, count(*)",
                      "MATCH (a:L)-[:T]->(b) WHERE b.age > 3 RETURN b.name, count(*)",
                      "MATCH (a)-[:T]->(b) WHERE a.age > 3 RETURN b.name, count(*)",
                      "MATCH (a:L)-[:T]-(b) RETURN b.name, count(*)",
                      "MATCH (a:L)-[:T*1..2]->(b) RETURN b.name, count(*)",
                      "MATCH (a:L)-[:T]->(a) RETURN a.name, count(*)",
                      "MATCH (x)-->(a:L)-[:T]->(b) RETURN b.name, count(*)",
                  });
}

// Aggregate{group by b.name; count(*)} over Expand(a->b, T) over `leaf`.
PlanPtr grouped_count_over(PlanPtr leaf, std::vector<FilterExpr> counted_filters = {}) {
  // The first filter ends up nearest the leaf and the last one on top. The list is taken by value,
  // so its filters can be moved into the plan.
  for (FilterExpr& f : counted_filters) leaf = make_plan(LP::Filter{std::move(leaf), std::move(f)});
  LP::Expand e;
  e.input = std::move(leaf);
  e.src_var = "a";
  e.rel_var = "r";
  e.dst_var = "b";
  e.rel_type = "T";
  std::vector<ProjectionItem> keys;
  keys.push_back(ProjectionItem{make_expr(Expr::Prop{"b", "name"}), std::nullopt});
  std::vector<AggregationItem> aggs;
  // A default AggregateFunction with a CountStar argument gives the plain count(*) expected in the
  // outlines below.
  aggs.push_back(AggregationItem{AggregateFunction{}, make_expr(Expr::CountStar{}), "n"});
  return make_plan(LP::Aggregate{make_plan(std::move(e)), std::move(keys), std::move(aggs)});
}

PlanPtr index_scan() {
  return make_plan(
      LP::NodeIndexScan{"a", "L", "k", make_expr(Expr::Literal{LiteralValue(uint64_t{1})})});
}

TEST(GroupedDegree, AnIndexScanOfTheCountedNodesIsKept) {
  // The leaf stays an index scan inside the new operator. Replacing it with a label scan would
  // lose the condition on k and count too many nodes.
  EXPECT_EQ(rewrite_outline(*rewrite_grouped_degree(grouped_count_over(index_scan()))),
            "GroupedDegree[(c:L)-T->(b) group=b.name count(*) leaf=NodeIndexScan AS n]");
  std::vector<FilterExpr> other_label;
  // The scan already has the label L and this filter asks for K as well. The counted node holds
  // one label, so the plan must come back unchanged, with both tests still in it.
  other_label.push_back(FilterExpr::has_label("a", "K"));
  EXPECT_EQ(rewrite_outline(
                *rewrite_grouped_degree(grouped_count_over(index_scan(), std::move(other_label)))),
            "Aggregate > Expand[a-r:T->b] > Filter[a:K] > NodeIndexScan");
}

TEST(GroupedDegreeWindow, ACutByTheCountAloneSetsTheWindow) {
  const std::string_view base = "MATCH (a:L)-[:T]->(b) RETURN b.name AS name, count(*) AS c ";
  // Cuts the window out of the outline, or gives "none" if there is no window. The marker " top="
  // is five characters long, so from "top=15 DESC AS _ret_agg_0" the result is "15 DESC".
  auto window = [&](std::string_view tail) {
    const std::string text = rewritten(std::string(base) + std::string(tail));
    const size_t at = text.find(" top=");
    return at == std::string::npos ? std::string("none")
                                   : text.substr(at + 5, text.find(" AS _ret") - at - 5);
  };
  // The window must cover the skipped groups too: 5 skipped and 10 returned need the top 15. With
  // only 10 kept, the skip would leave 5 rows.
  EXPECT_EQ(window("ORDER BY c DESC SKIP 5 LIMIT 10"), "15 DESC");
  EXPECT_EQ(window("ORDER BY c LIMIT 3"), "3 ASC");
  // Further sort keys decide among the groups tied on the count, and the
  // window keeps all of those.
  EXPECT_EQ(window("ORDER BY c DESC, name LIMIT 1"), "1 DESC");
  // When the name comes first, a group with a small count can still be in the result, so cutting
  // by count could drop a row that is needed.
  EXPECT_EQ(window("ORDER BY name, c DESC LIMIT 1"), "none");
  // Sorting by c + 1 gives the same order as sorting by c, but only a key that is the count column
  // itself is recognised.
  EXPECT_EQ(window("ORDER BY c + 1 DESC LIMIT 1"), "none");
  EXPECT_EQ(window("ORDER BY name LIMIT 1"), "none");
  // A sort without a limit needs all groups, and the limit without a sort below gives no order to
  // cut by. Neither sets a window.
  EXPECT_EQ(window("ORDER BY c DESC"), "none");
  EXPECT_EQ(window("SKIP 1 LIMIT 1"), "none");
  // A projection item that computes is no plain column.
  EXPECT_EQ(rewritten("MATCH (a:L)-[:T]->(b) RETURN b.name AS name, count(*) + 0 AS c "
                      "ORDER BY c DESC LIMIT 1")
                .find(" top="),
            std::string::npos);
}

TEST(GroupedDegreeWindow, TheBoundSaturatesAndOnlyTheFullShapeCounts) {
  // Builds a fresh operator on each call, because every rewrite below consumes its plan. With no
  // type or labels set, the hop prints as (b)-*->(c), and b is the source because group_is_dst is
  // false.
  auto degree = [] {
    LP::GroupedDegree g;
    g.group_var = "b";
    g.group_is_dst = false;
    g.group_by.push_back(ProjectionItem{make_expr(Expr::Prop{"b", "name"}), std::nullopt});
    g.output = "n";
    return make_plan(std::move(g));
  };
  auto sort_on_n = [](PlanPtr input) {
    std::vector<SortItem> items;
    // The false flag asks for descending order, which is where DESC in the window comes from.
    items.push_back(SortItem{make_expr(Expr::Prop{"n", ""}), false});
    return make_plan(LP::Sort{std::move(input), std::move(items)});
  };
  std::vector<ProjectionItem> items;
  items.push_back(ProjectionItem{make_expr(Expr::Prop{"n", ""}), std::nullopt});
  // The skip is 18446744073709551614 and the limit 2, so a plain 64-bit sum would wrap round to 0
  // and keep no groups. The bound stops at 18446744073709551615 instead, and the Limit node keeps
  // its own numbers.
  PlanPtr full = make_plan(LP::Limit{
      sort_on_n(make_plan(LP::Project{degree(), std::move(items), false})), kUnbounded - 1, 2});
  EXPECT_EQ(rewrite_outline(*push_top_k_into_grouped_degree(std::move(full))),
            "Limit[18446744073709551614,2] > Sort > Project > GroupedDegree[(b)-*->(c) "
            "group=b.name count(*) top=18446744073709551615 DESC AS n]");
  // The sort here is directly over the grouped degree with no Project between them, so no window
  // is set even though the key is the count.
  EXPECT_EQ(rewrite_outline(
                *push_top_k_into_grouped_degree(make_plan(LP::Limit{sort_on_n(degree()), 0, 1}))),
            "Limit[0,1] > Sort > GroupedDegree[(b)-*->(c) group=b.name count(*) AS n]");
  // With the sort gone as well, the limit may take any group, and the plan stays as it was.
  EXPECT_EQ(rewrite_outline(*push_top_k_into_grouped_degree(make_plan(LP::Limit{degree(), 0, 1}))),
            "Limit[0,1] > GroupedDegree[(b)-*->(c) group=b.name count(*) AS n]");
}

TEST(FilterChain, LabelsMergeOrConflict) {
  using L = OptionalText;
  // The result has two layers. An empty outer value means the labels conflict, while a present
  // outer value with nothing inside means there is no label to test. Two missing labels must
  // therefore give the second form and not a bare nullopt.
  EXPECT_EQ(merge_optional_labels(std::nullopt, std::nullopt), std::optional<L>(L{}));
  EXPECT_EQ(merge_optional_labels(L("A"), std::nullopt), std::optional<L>(L("A")));
  EXPECT_EQ(merge_optional_labels(std::nullopt, L("A")), std::optional<L>(L("A")));
  EXPECT_EQ(merge_optional_labels(L("A"), L("A")), std::optional<L>(L("A")));
  // A and B cannot share the single label, so the outer value is empty. A caller has to check that
  // before it reads the merged label.
  EXPECT_EQ(merge_optional_labels(L("A"), L("B")), std::nullopt);
}

}  // namespace
}  // namespace dadavid::cypher
