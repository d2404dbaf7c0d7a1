// Optimizer steps 1 to 6 and the driver around them: labels known per
// variable, filter extraction with its Limit depths, conjunct splitting and
// the always-true drop, join sides, and pushdown with its boundaries.
#include <gtest/gtest.h>

#include <cmath>

#include "cypher/parser/expr_parser.h"
#include "cypher/plan/optimize/extract_filters.h"
#include "cypher/plan/optimize/known_labels.h"
#include "cypher/plan/optimize/push_down_predicates.h"
#include "cypher/plan/optimize/split_conjuncts.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;
using testing::optimized_outline;
using testing::outline;

ExprPtr expr(std::string_view text) {
  auto e = parse_expression(text);
  EXPECT_TRUE(e.ok()) << text;
  return std::move(e).value();
}
using testing::scan;
PlanPtr expand(PlanPtr input, std::string src, std::string rel, std::string dst) {
  LP::Expand e;
  e.input = std::move(input);
  e.src_var = std::move(src);
  e.rel_var = std::move(rel);
  e.dst_var = std::move(dst);
  return make_plan(std::move(e));
}
PlanPtr filter(PlanPtr input, std::string_view condition) {
  return make_plan(LP::Filter{std::move(input), FilterExpr::expression(expr(condition))});
}
PlanPtr optimized(PlanPtr plan, bool read_only = true) {
  return optimize_plan(std::move(plan), nullptr, read_only, false);
}

TEST(Optimizer, PlansWithoutFiltersGainNone) {
  EXPECT_EQ(optimized_outline("MATCH (a)-->(b) RETURN a"),
            "Project > Expand[a-_rel_0_0->b] > LabelScan[a]");
  EXPECT_EQ(optimized_outline("RETURN 1 AS x"), "Project > SingleRow");
}

TEST(Optimizer, AlwaysTruePredicatesDisappear) {
  const testing::TextCase cases[] = {
      {"MATCH (n) WHERE true RETURN n", "Project > LabelScan[n]"},
      {"MATCH (n) WHERE 1 = 1 RETURN n", "Project > LabelScan[n]"},
      {"MATCH (n) WHERE 'a' <> 'b' RETURN n", "Project > LabelScan[n]"},
      {"MATCH (n) WHERE 1 <> 2.5 RETURN n", "Project > LabelScan[n]"},
      {"MATCH (n) WHERE true AND n.x = 1 RETURN n", "Project > Filter[n.x = 1] > LabelScan[n]"},
      // These can filter rows and stay, above the first scan.
      {"MATCH (n) WHERE false RETURN n", "Project > Filter[false] > LabelScan[n]"},
      {"MATCH (n) WHERE 1 = 2 RETURN n", "Project > Filter[1 = 2] > LabelScan[n]"},
      {"MATCH (n) WHERE null = null RETURN n", "Project > Filter[null = null] > LabelScan[n]"},
      {"MATCH (n) WHERE [null] = [null] RETURN n",
       "Project > Filter[[null] = [null]] > LabelScan[n]"},
      {"MATCH (n) WHERE 1 = 1.0 RETURN n", "Project > Filter[1 = 1] > LabelScan[n]"},
      {"MATCH (n) WHERE 1 <> 1 RETURN n", "Project > Filter[1 <> 1] > LabelScan[n]"},
      {"MATCH (n) WHERE $flag RETURN n", "Project > Filter[$flag] > LabelScan[n]"},
  };
  for (const auto& c : cases) EXPECT_EQ(optimized_outline(c.input), c.expected) << c.input;
}

TEST(Optimizer, MayFilterTable) {
  auto literal_cmp = [](FilterKind k, json::Value a, json::Value b) {
    ExtractedPredicate p{FilterExpr::comparison(k, make_expr(Expr::Literal{std::move(a)}),
                                                make_expr(Expr::Literal{std::move(b)})),
                         0};
    return predicate_may_filter(p);
  };
  const double nan = std::nan("");
  EXPECT_FALSE(literal_cmp(FilterKind::Eq, json::Value(1), json::Value(1)));
  EXPECT_FALSE(literal_cmp(FilterKind::Eq, json::Value::array({json::Value(1)}),
                           json::Value::array({json::Value(1)})));
  EXPECT_TRUE(literal_cmp(FilterKind::Eq, json::Value::array({json::Value(nullptr)}),
                          json::Value::array({json::Value(nullptr)})));
  EXPECT_TRUE(literal_cmp(FilterKind::Eq, json::Value(nan), json::Value(nan)));
  EXPECT_FALSE(literal_cmp(FilterKind::Ne, json::Value(1), json::Value(1.5)));
  EXPECT_FALSE(literal_cmp(FilterKind::Ne, json::Value(2.5), json::Value(2)));
  EXPECT_TRUE(literal_cmp(FilterKind::Ne, json::Value(1), json::Value(1.0)));
  EXPECT_FALSE(literal_cmp(FilterKind::Ne, json::Value(nan), json::Value(nan)));
  EXPECT_FALSE(literal_cmp(FilterKind::Ne, json::Value(true), json::Value(false)));
  EXPECT_FALSE(literal_cmp(FilterKind::Ne, json::Value(-1), json::Value(1)));
  EXPECT_TRUE(literal_cmp(FilterKind::Ne, json::Value(nullptr), json::Value(1)));
  EXPECT_TRUE(literal_cmp(FilterKind::Ne, json::Value::array({}), json::Value(1)));
  EXPECT_TRUE(literal_cmp(FilterKind::Lt, json::Value(1), json::Value(2)));
}

TEST(Optimizer, ConjunctsSplitLeftFirst) {
  for (std::string_view text : {"a AND (b AND c)", "(a AND b) AND c"}) {
    std::vector<FilterExpr> out;
    split_conjuncts(FilterExpr::expression(expr(text)), out);
    ASSERT_EQ(out.size(), 3u) << text;
    EXPECT_EQ(testing::predicate_text(out[0]) + testing::predicate_text(out[1]) +
                  testing::predicate_text(out[2]),
              "abc");
  }
  std::vector<FilterExpr> out;
  split_conjuncts(FilterExpr::expression(expr("a.x = 1 AND (b.y = 2 OR c.z = 3)")), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(testing::predicate_text(out[1]), "b.y = 2 OR c.z = 3");
  out.clear();
  split_conjuncts(FilterExpr::expression(expr("NOT (a AND b)")), out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(Optimizer, ExtractionOrderAndLimitDepths) {
  // Filter(d = 1) over Limit over Limit over Filter(c) over Filter(b) over a join
  // of Filter(a)-on-left and Filter(r)-on-right.
  PlanPtr plan = make_plan(LP::HashJoin{filter(scan("x"), "x.a"), filter(scan("y"), "y.r")});
  plan = filter(filter(std::move(plan), "b"), "c");
  plan = make_plan(LP::Limit{make_plan(LP::Limit{std::move(plan), 0, 5}), 1, 2});
  plan = filter(std::move(plan), "d = 1");
  PlannerStats stats(nullptr);
  KnownLabelsBelow labels_below;
  const OptimizeContext ctx{nullptr, true, false, true, true, &stats, &labels_below};
  PredicateList list;
  plan = extract_filters(std::move(plan), ctx, list);
  ASSERT_EQ(list.size(), 5u);
  const char* texts[] = {"x.a", "y.r", "b", "c", "d = 1"};
  const uint64_t depths[] = {2, 2, 2, 2, 0};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(testing::predicate_text(list[i].predicate), texts[i]);
    EXPECT_EQ(list[i].limit_depth, depths[i]) << i;
  }
  EXPECT_EQ(outline(*plan), "Limit[1,2] > Limit[0,5] > HashJoin(LabelScan[x] | LabelScan[y])");
}

TEST(Optimizer, OptionalAndProcedureFiltersStay) {
  // The WHERE of an OPTIONAL MATCH belongs to it and is not extracted (the
  // optional side, the larger, moves left: the join finds it by its kind).
  EXPECT_EQ(optimized_outline("MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE b.y = a.y RETURN b"),
            "Project > HashJoin(OptionalMatch > Filter[b.y = a.y] > Expand[a-_rel_1_0->b] > "
            "LabelScan[a] | LabelScan[a])");
  LP::ProcedureCall call{
      filter(scan("n"), "n.x"), {"v"}, std::make_shared<const std::vector<ValueRow>>(1)};
  EXPECT_EQ(outline(*optimized(make_plan(std::move(call)))),
            "ProcedureCall > Filter[n.x] > LabelScan[n]");
}

TEST(Optimizer, KnownLabels) {
  // A label predicate above the scan is met first; each label once.
  PlanPtr plan =
      make_plan(LP::Filter{scan("n", std::string("B")), FilterExpr::has_label("n", "A")});
  plan = make_plan(LP::Filter{std::move(plan), FilterExpr::has_label("n", "B")});
  plan = make_plan(LP::HashJoin{std::move(plan), scan("m", std::string("M"))});
  KnownLabels known;
  collect_known_labels(*plan, known);
  EXPECT_EQ(known["n"], (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(known["m"], (std::vector<std::string>{"M"}));
  // Through barriers and write parts, in the same order whether or not the
  // nested inputs' labels are kept for their own calls.
  PlanPtr nested = testing::logical_plan_of(
      "MATCH (n:A) WITH n MATCH (n:B)-->(m:C) WITH n, m WHERE n:D CREATE (x:E) RETURN n");
  ASSERT_TRUE(nested);
  KnownLabels plain, kept;
  KnownLabelsBelow below;
  collect_known_labels(*nested, plain);
  collect_known_labels(*nested, kept, below);
  EXPECT_EQ(plain, kept);
  // The WHERE n:D is a general predicate, not a label filter.
  EXPECT_EQ(plain["n"], (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(plain["m"], (std::vector<std::string>{"C"}));
  EXPECT_EQ(below.size(), 3u);
  KnownLabels twice;
  add_known_label("v", "L", twice);
  add_known_label("v", "L", twice);
  EXPECT_EQ(twice["v"].size(), 1u);
}

TEST(Optimizer, JoinSidesByEstimate) {
  // Without statistics a labelled scan estimates 1 and a scan of all nodes
  // 1000: the larger side goes left; equal estimates keep their order.
  EXPECT_EQ(optimized_outline("MATCH (a:A), (b) RETURN a"),
            "Project > HashJoin(LabelScan[b] | LabelScan[a:A])");
  EXPECT_EQ(optimized_outline("MATCH (a), (b:B) RETURN a"),
            "Project > HashJoin(LabelScan[a] | LabelScan[b:B])");
  EXPECT_EQ(optimized_outline("MATCH (a:A), (b:B) RETURN a"),
            "Project > HashJoin(LabelScan[a:A] | LabelScan[b:B])");
  // An untyped hop multiplies by 100, a typed one by 10. The two patterns'
  // relationships are kept apart above the join.
  EXPECT_EQ(optimized_outline("MATCH (a)-[:T]->(b), (c)-->(d) RETURN a"),
            "Project > Filter[_rel_0_0 <> _rel_1_0] > HashJoin(Expand[c-_rel_1_0->d] > "
            "LabelScan[c] | Expand[a-_rel_0_0->b] > LabelScan[a])");
}

TEST(Optimizer, JoinsNeverReorderAroundAWrite) {
  // The MATCH after CREATE must see what was created.
  EXPECT_EQ(optimized_outline("MATCH (a:A) CREATE (:X) WITH a MATCH (b) RETURN b"),
            "Project > HashJoin(Barrier > WritePart > LabelScan[a:A] | LabelScan[b])");
  PlanPtr plan = make_plan(LP::HashJoin{
      make_plan(LP::WritePart{scan("a", std::string("A")), Clause{Clause::Create{}}}), scan("b")});
  EXPECT_EQ(outline(*optimized(std::move(plan), false)),
            "HashJoin(WritePart > LabelScan[a:A] | LabelScan[b])");
}

TEST(Optimizer, PushdownToTheLowestBindingOperator) {
  EXPECT_EQ(optimized_outline("MATCH (a)-[r]->(b) WHERE a.x = 1 AND b.y = 2 AND r.w > 3 RETURN a"),
            "Project > Filter[r.w > 3] > Filter[b.y = 2] > Expand[a-r->b] > Filter[a.x = 1] > "
            "LabelScan[a]");
  EXPECT_EQ(optimized_outline("MATCH (a), (b) WHERE a.x = b.x AND a.y = 1 AND b.z = 2 RETURN a"),
            "Project > Filter[a.x = b.x] > HashJoin(Filter[a.y = 1] > LabelScan[a] | "
            "Filter[b.z = 2] > LabelScan[b])");
  // A predicate without variables follows the leftmost path.
  EXPECT_EQ(optimized_outline("MATCH (a), (b) WHERE 1 = 2 RETURN a"),
            "Project > HashJoin(Filter[1 = 2] > LabelScan[a] | LabelScan[b])");
  EXPECT_EQ(optimized_outline("UNWIND [1, 2] AS x MATCH (n) WHERE n.v = x RETURN n"),
            "Project > Filter[n.v = x] > HashJoin(LabelScan[n] | Unwind[x] > SingleRow)");
  // On the variable of an UNWIND: directly above it.
  EXPECT_EQ(optimized_outline("MATCH (n) UNWIND n.list AS x WITH x WHERE x > 2 RETURN x"),
            "Project > Barrier > Project > Filter[x > 2] > Unwind[x] > LabelScan[n]");
}

TEST(Optimizer, NestedCallsKeepPredicatesOnTheirSideOfAWith) {
  // Both WHEREs before the barrier go down inside its nested call.
  EXPECT_EQ(optimized_outline("MATCH (a)-->(b) WHERE a.x = 1 WITH b WHERE b.y = 2 RETURN b"),
            "Project > Barrier > Project > Filter[b.y = 2] > Expand[a-_rel_0_0->b] > "
            "Filter[a.x = 1] > LabelScan[a]");
  // One after it stays above the barrier: on the expansion's scan, which
  // re-rooting then replaces by the barrier's rows.
  EXPECT_EQ(optimized_outline("MATCH (a) WITH a MATCH (a)-->(c) WHERE a.x = 1 RETURN c"),
            "Project > Expand[a-_rel_1_0->c] > Filter[a.x = 1] > Barrier > LabelScan[a]");
  EXPECT_EQ(optimized_outline("MATCH (a) WITH a WHERE a.x = 1 RETURN a"),
            "Project > Barrier > Project > Filter[a.x = 1] > LabelScan[a]");
}

TEST(Optimizer, PredicatesNeverEnterOptionalParts) {
  EXPECT_EQ(optimized_outline(
                "MATCH (a) OPTIONAL MATCH (a)-->(m) MATCH (m)-->(c) WHERE m.y = 1 RETURN c"),
            "Project > Expand[m-_rel_2_0->c] > Filter[m.y = 1] > HashJoin(OptionalMatch > "
            "Expand[a-_rel_1_0->m] > LabelScan[a] | LabelScan[a])");
}

TEST(Optimizer, LimitsKeepTheirPredicatesOnTheirSide) {
  // Above a Limit: never moved below it, and not placed on it either, so it
  // rises to the first operator above that takes one.
  EXPECT_EQ(optimized_outline("MATCH (n) WITH n LIMIT 10 WHERE n.x = 1 RETURN n"),
            "Filter[n.x = 1] > Project > Limit[0,10] > Barrier > LabelScan[n]");
  // Below a Limit: back below it, down to the scan.
  PlanPtr plan = make_plan(LP::Limit{filter(expand(scan("a"), "a", "r", "b"), "a.k"), 0, 3});
  plan = filter(std::move(plan), "b.k");
  EXPECT_EQ(outline(*optimized(std::move(plan))),
            "Filter[b.k] > Limit[0,3] > Expand[a-r->b] > Filter[a.k] > LabelScan[a]");
  // Below a Limit but bound nowhere below: it comes back up to the root.
  plan = filter(make_plan(LP::Limit{filter(scan("a"), "zz.k"), 0, 3}), "a.k");
  EXPECT_EQ(outline(*optimized(std::move(plan))),
            "Filter[zz.k] > Filter[a.k] > Limit[0,3] > LabelScan[a]");
}

TEST(Optimizer, LeftoversStackAtTheRootInListOrder) {
  PlanPtr plan = filter(filter(scan("a"), "p.x"), "q.y");
  EXPECT_EQ(outline(*optimized(std::move(plan))), "Filter[q.y] > Filter[p.x] > LabelScan[a]");
}

TEST(Optimizer, AggregatesPassOnlyGroupingKeyPredicates) {
  // An ungrouped count over nothing is one row; WHERE false must remove it.
  EXPECT_EQ(optimized_outline("MATCH (n) WITH count(*) AS c WHERE false RETURN c"),
            "Project > Barrier > Filter[false] > Project > Aggregate > LabelScan[n]");
  // A predicate on the aggregate's output stays above it.
  EXPECT_EQ(optimized_outline("MATCH (n) WITH n, count(*) AS c WHERE c > 1 RETURN n"),
            "Project > Barrier > Filter[c > 1] > Project > Aggregate > LabelScan[n]");
  // One on a grouping key passed through unchanged goes below it.
  EXPECT_EQ(optimized_outline("MATCH (n) WITH n, count(*) AS c WHERE n.x = 1 RETURN n"),
            "Project > Barrier > Project > Aggregate > Filter[n.x = 1] > LabelScan[n]");
  // One from below the aggregate reads names it does not output, and goes
  // back below, grouped or not.
  EXPECT_EQ(optimized_outline("MATCH (n)-->(m) WHERE n.x = 1 AND m:M RETURN count(*)"),
            "Project > Aggregate > Filter[m:M] > Expand[n-_rel_0_0->m] > Filter[n.x = 1] > "
            "LabelScan[n]");
  EXPECT_EQ(optimized_outline("MATCH (n) WHERE n.x = 1 RETURN n.y, count(*)"),
            "Project > Aggregate > Filter[n.x = 1] > LabelScan[n]");
  // A renamed grouping key is a new name.
  EXPECT_EQ(optimized_outline("MATCH (n) WITH n.x AS k, count(*) AS c WHERE k = 1 RETURN k"),
            "Project > Barrier > Filter[k = 1] > Project > Aggregate > LabelScan[n]");
  // Predicates without variables keep their side of an ungrouped aggregate.
  EXPECT_EQ(optimized_outline("MATCH (n) WHERE false RETURN count(*)"),
            "Project > Aggregate > Filter[false] > LabelScan[n]");
  EXPECT_EQ(optimized_outline("MATCH (n) WHERE $p RETURN count(*) AS c"),
            "Project > Aggregate > Filter[$p] > LabelScan[n]");
  // Grouped, one above may go below: no rows in, no groups out.
  EXPECT_EQ(optimized_outline("MATCH (n) WITH n, count(*) AS c WHERE false RETURN n"),
            "Project > Barrier > Project > Aggregate > Filter[false] > LabelScan[n]");
  // An output named like the variable a predicate below reads.
  EXPECT_EQ(optimized_outline("MATCH (n) WHERE n.x = 1 RETURN n.y AS n, count(*) AS c"),
            "Project > Aggregate > Filter[n.x = 1] > LabelScan[n]");
}

TEST(Optimizer, ARebindingProjectionHidesTheOldName) {
  // The WHERE compares the new n (n.x), not the node.
  EXPECT_EQ(optimized_outline("MATCH (n) WITH n.x AS n WHERE n > 1 RETURN n"),
            "Project > Barrier > Filter[n > 1] > Project > LabelScan[n]");
  // Predicates from below the projection test the pattern's node.
  EXPECT_EQ(optimized_outline("MATCH (x:L {k: 1}), (y) WHERE y.k = 2 RETURN x.k AS x, y.k AS y"),
            "Project > HashJoin(Filter[y.k = 2] > LabelScan[y] | Filter[x.k = 1] > "
            "LabelScan[x:L])");
  // Passing a name through unchanged is no rebinding.
  EXPECT_EQ(optimized_outline("MATCH (n) WITH n AS n WHERE n.x > 1 RETURN n"),
            "Project > Barrier > Project > Filter[n.x > 1] > LabelScan[n]");
}

TEST(Optimizer, RelationshipsOfOneMatchStayApart) {
  // Every pair across two patterns, single hops and walks alike; none within
  // one pattern (its expansions skip earlier steps) and none across clauses.
  // The second pattern re-rooted on the first keeps its filter.
  EXPECT_EQ(optimized_outline("MATCH (a)-[r]->(b), (b)-[s]->(c), (c)-[t*]->(a) RETURN a"),
            "Project > Filter[NOT __in__(s, t)] > Filter[NOT __in__(r, t)] > HashJoin(Filter[r "
            "<> s] > Expand[b-s->c] > Expand[a-r->b] > LabelScan[a] | Expand[c-t->a] > "
            "LabelScan[c])");
  EXPECT_EQ(optimized_outline("MATCH (a)-[r]->(b)-[s]->(c) MATCH (c)-[t]->(a) RETURN a"),
            "Project > HashJoin(Expand[b-s->c] > Expand[a-r->b] > LabelScan[a] | "
            "Expand[c-t->a] > LabelScan[c])");
}

TEST(Optimizer, ProcedureOutputsArePlacedAboveTheCall) {
  LP::ProcedureCall call{scan("n"), {"v"}, std::make_shared<const std::vector<ValueRow>>(1)};
  PlanPtr plan = make_plan(LP::Unwind{make_plan(std::move(call)), expr("[1]"), "w"});
  plan = filter(filter(std::move(plan), "v > 1"), "w = v");
  EXPECT_EQ(outline(*optimized(std::move(plan))),
            "Filter[v > 1] > Filter[w = v] > Unwind[w] > ProcedureCall > LabelScan[n]");
  // Below an aggregate, one that finds no lower place stays right over the
  // aggregate's input, where it stood: above, v is bound by nothing.
  LP::ProcedureCall grouped{scan("n"), {"v"}, std::make_shared<const std::vector<ValueRow>>(1)};
  plan = make_plan(LP::Aggregate{filter(make_plan(std::move(grouped)), "v > 1"), {}, {}});
  EXPECT_EQ(outline(*optimized(std::move(plan))),
            "Aggregate > Filter[v > 1] > ProcedureCall > LabelScan[n]");
}

TEST(Optimizer, ComprehensionVariablesAreLocal) {
  // [x IN n.list WHERE x > m.y | x] reads n and m only: placed above the join.
  EXPECT_EQ(optimized_outline("MATCH (n), (m) WHERE size([x IN n.list WHERE x > m.y | x]) > 0 "
                              "AND reduce(acc = 0, v IN n.list | acc + v) > 1 RETURN n"),
            "Project > Filter[size([x IN n.list WHERE x > m.y | x]) > 0] > "
            "HashJoin(Filter[reduce(acc = 0, v IN n.list | acc + v) > 1] > LabelScan[n] | "
            "LabelScan[m])");
}

TEST(Optimizer, RowPipelineOnlyStopsAfterCycleClosing) {
  EXPECT_EQ(optimized_outline("MATCH (a)-[r]->(b) WHERE a.x = 1 RETURN a", true),
            "Project > Expand[a-r->b] > Filter[a.x = 1] > LabelScan[a]");
}

}  // namespace
}  // namespace dadavid::cypher
