// The initial planner: pattern chains and generated names, clauses in
// order, and the projection steps of WITH and RETURN, compared by the
// converted plan's debug rendering or its outline.
#include <gtest/gtest.h>

#include "cypher/parser/expr_parser.h"
#include "cypher/plan/initial/aggregates.h"
#include "cypher/plan/initial/projection_plan.h"
#include "cypher/plan/initial/skip_limit.h"
#include "json/reader.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::initial_rendering;
using testing::logical_plan_of;
using testing::outline;

// Plans the text and reduces the plan to its outline, root first: in "A > B", B is the input of A,
// and a join lists its left and right sides in parentheses. A null plan becomes "unplanned", so a
// planning failure reads as a mismatch instead of a null dereference.
std::string initial_outline(std::string_view text) {
  PlanPtr plan = logical_plan_of(text);
  return plan ? outline(*plan) : "unplanned";
}

// The aggregate is computed once under the generated name _ret_agg_0, and the projection above it
// hands that value on as c. Sort and Limit sit above the projection, so the sort key is the output
// column c and not the aggregate. The item without an aggregate, n.name, becomes the grouping key.
TEST(InitialPlan, GroupedCountWithOrderAndLimit) {
  EXPECT_EQ(
      initial_rendering("MATCH (n) RETURN n.name AS name, count(*) AS c ORDER BY c DESC LIMIT 10"),
      "Limit { input: Sort { input: Project { input: Aggregate { input: LabelScan { variable: "
      "\"n\", label: None }, group_by: [(Prop(\"n\", \"name\"), Some(\"name\"))], aggregations: "
      "[(Count { distinct: false }, CountStar, \"_ret_agg_0\")] }, items: [(Prop(\"n\", "
      "\"name\"), Some(\"name\")), (Prop(\"_ret_agg_0\", \"\"), Some(\"c\"))], is_barrier: false "
      "}, items: [SortItem { expr: Prop(\"c\", \"\"), ascending: false }] }, skip: 0, count: 10 "
      "}");
}

TEST(InitialPlan, NodeLabelsAndPropertiesBecomeFilters) {
  // The scan takes just the first label of a starting node, here A. The second label and the map
  // entry become filters above it, the label nearer the scan.
  EXPECT_EQ(initial_outline("MATCH (a:A:B {x: 1}) RETURN a"),
            "Project > Filter[a.x = 1] > Filter[a:B] > LabelScan[a:A]");
  // Every label of a step node is a filter, the first included; the
  // relationship's map comes before the node's labels and map.
  EXPECT_EQ(initial_outline("MATCH (a)-[r {w: 2}]->(b:L:M {y: 3}) RETURN a"),
            "Project > Filter[b.y = 3] > Filter[b:M] > Filter[b:L] > Filter[r.w = 2] > "
            "Expand[a-r->b] > LabelScan[a]");
}

// The first number in a generated name is the position of the pattern, the second the step within
// it. _target_0_1 would be the node reached by the second step of the first pattern.
TEST(InitialPlan, GeneratedNamesAndTheirCounter) {
  EXPECT_EQ(initial_outline("MATCH (:A)-->() RETURN 1 AS one"),
            "Project > Expand[_seed_0-_rel_0_0->_target_0_0] > LabelScan[_seed_0:A]");
  // The number advances for each pattern, named or not: (a) uses up 0 without showing it, so the
  // anonymous node is _seed_1.
  EXPECT_EQ(initial_outline("MATCH (a), () RETURN a"),
            "Project > HashJoin(LabelScan[a] | LabelScan[_seed_1])");
  // The counter runs across clauses, OPTIONAL MATCH included.
  EXPECT_EQ(initial_outline("MATCH (a) OPTIONAL MATCH (a)-->() MATCH ()-[]-(a) RETURN a"),
            "Project > HashJoin(HashJoin(LabelScan[a] | OptionalMatch > "
            "Expand[a-_rel_1_0->_target_1_0] > LabelScan[a]) | "
            "Expand[_seed_2-_rel_2_0->a] > LabelScan[_seed_2])");
}

// A bare star means one hop up to no bound, 2.. sets just the lower end, and ..3 starts at 1. Each
// step also lists the relationship variables of the earlier steps in its pattern, which it must
// not use again, so the list grows from empty for r to r, s, t for u.
TEST(InitialPlan, HopBoundsAndUniqueRelationships) {
  PlanPtr plan = logical_plan_of("MATCH (a)-[r*]->(b)-[s*2..]->(c)-[t*..3]->(d)-[u]->(e) RETURN a");
  ASSERT_TRUE(plan);
  std::vector<const LogicalPlan::Expand*> hops;  // top-down
  // Follows the chain down through operators that have a single member called input. Any other
  // operator leaves next null and ends the walk, so this loop would stop at a HashJoin; the query
  // is one pattern and needs none.
  for (const LogicalPlan* at = plan.get(); at;) {
    if (const auto* e = at->get_if<LogicalPlan::Expand>()) hops.push_back(e);
    const LogicalPlan* next = nullptr;
    std::visit(
        [&](const auto& op) {
          if constexpr (requires { op.input; }) next = op.input.get();
        },
        at->node);
    at = next;
  }
  // The loop below indexes from the end of hops, so a wrong count has to stop the test here.
  ASSERT_EQ(hops.size(), 4u);
  const struct {
    uint64_t min, max;
    bool var_length;
    std::vector<std::string> unique;
  } expected[] = {
      {1, kUnbounded, true, {}},
      {2, kUnbounded, true, {"r"}},
      {1, 3, true, {"r", "s"}},
      {1, 1, false, {"r", "s", "t"}},
  };
  for (size_t i = 0; i < 4; ++i) {
    // A later step takes the earlier one as its input, so the top-down list holds the hops in
    // reverse. Row 0, for r, is compared with hops[3], and row 3, for u, with hops[0].
    const auto& e = *hops[3 - i];
    EXPECT_EQ(e.min_hops, expected[i].min) << i;
    EXPECT_EQ(e.max_hops, expected[i].max) << i;
    EXPECT_EQ(e.is_var_length, expected[i].var_length) << i;
    EXPECT_EQ(e.unique_rels, expected[i].unique) << i;
    EXPECT_FALSE(e.needs_path);
  }
}

// A path of one node is built by a __path__ call on that node. With hops, the path is instead read
// from a column that the last expansion provides.
TEST(InitialPlan, NamedPaths) {
  EXPECT_EQ(initial_rendering("MATCH p = (a) RETURN p"),
            "Project { input: Project { input: LabelScan { variable: \"a\", label: None }, items: "
            "[(FunctionCall { name: \"__path__\", args: [Prop(\"a\", \"\")] }, Some(\"p\"))], "
            "is_barrier: false }, items: [(Prop(\"p\", \"\"), None)], is_barrier: false }");
  PlanPtr plan = logical_plan_of("MATCH p = (a)-->(b)<--() RETURN p");
  ASSERT_TRUE(plan);
  const auto& ret = std::get<LogicalPlan::Project>(plan->node);
  const auto& path = std::get<LogicalPlan::Project>(ret.input->node);
  // The column name is "_path_" followed by the last hop's target variable. That target is itself
  // generated, _target_0_1, which accounts for the double underscore.
  EXPECT_EQ(debug_rendering(*path.items[0].expression), "Prop(\"_path__target_0_1\", \"\")");
  const auto& second = std::get<LogicalPlan::Expand>(path.input->node);
  const auto& first = std::get<LogicalPlan::Expand>(second.input->node);
  // Both hops must carry the flag, not just the last one whose column is read.
  EXPECT_TRUE(first.needs_path && second.needs_path);
  EXPECT_TRUE(second.is_incoming);
}

TEST(InitialPlan, OptionalMatchNullVariables) {
  PlanPtr plan = logical_plan_of("OPTIONAL MATCH p = (a)-[r]->()-->(b), (a)--(c) RETURN a");
  ASSERT_TRUE(plan);
  const auto& ret = std::get<LogicalPlan::Project>(plan->node);
  // An OPTIONAL MATCH first has no join; written names only, duplicates kept.
  const auto* optional = ret.input->get_if<LogicalPlan::OptionalMatch>();
  ASSERT_TRUE(optional);
  // The names come in written order, with the path name first: p, a, r, b from the first pattern,
  // then a and c from the second. The unnamed node and relationships add nothing.
  EXPECT_EQ(optional->null_vars, (std::vector<std::string>{"p", "a", "r", "b", "a", "c"}));
  PlanPtr anonymous = logical_plan_of("MATCH (x) OPTIONAL MATCH ()-->() RETURN x");
  ASSERT_TRUE(anonymous);
  // The outline does not print null_vars, so this case pins down the shape alone: the optional
  // part becomes the right side of a join with the rows before it.
  EXPECT_EQ(outline(*anonymous),
            "Project > HashJoin(LabelScan[x] | OptionalMatch > "
            "Expand[_seed_1-_rel_1_0->_target_1_0] > LabelScan[_seed_1])");
}

// A WHERE after several patterns of one MATCH goes above their join, because it may read variables
// from either side. Moving parts of it further down is not done in the initial plan.
TEST(InitialPlan, WherePlacement) {
  EXPECT_EQ(initial_outline("MATCH (a), (b) WHERE a.x = b.x RETURN a"),
            "Project > Filter[a.x = b.x] > HashJoin(LabelScan[a] | LabelScan[b])");
  // The WHERE of an OPTIONAL MATCH belongs to the optional part; one that
  // reads a variable bound only before it is the join's test of each joined
  // row instead, where that variable is bound.
  EXPECT_EQ(initial_outline("MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE b.y > 1 RETURN a"),
            "Project > HashJoin(LabelScan[a] | OptionalMatch > Filter[b.y > 1] > "
            "Expand[a-_rel_1_0->b] > LabelScan[a])");
  EXPECT_EQ(initial_outline("MATCH (a) OPTIONAL MATCH (b) WHERE b.y > a.y RETURN a"),
            "Project > HashJoin(LabelScan[a] | OptionalMatch > LabelScan[b])");
  // The outline prints nothing for the join's test, so on its own it could not tell a moved
  // predicate from a lost one. The plan is built again to check that join_filter is set.
  PlanPtr plan = logical_plan_of("MATCH (a) OPTIONAL MATCH (b) WHERE b.y > a.y RETURN a");
  ASSERT_TRUE(plan);
  const auto* join = plan->get_if<LogicalPlan::Project>()->input->get_if<LogicalPlan::HashJoin>();
  ASSERT_TRUE(join);
  const auto* optional = join->right->get_if<LogicalPlan::OptionalMatch>();
  ASSERT_TRUE(optional && optional->join_filter);
}

// A query whose first clause reads no pattern starts from SingleRow, which gives UNWIND and CALL
// an input to run on.
TEST(InitialPlan, ClausesInOrder) {
  EXPECT_EQ(initial_outline("UNWIND [1, 2] AS x RETURN x"), "Project > Unwind[x] > SingleRow");
  EXPECT_EQ(initial_outline("MATCH (a) CREATE (a)-[:R]->(:B)"),
            "Project > WritePart > LabelScan[a]");
  EXPECT_EQ(initial_outline("UNWIND [1] AS x CREATE (:A {x: x})"),
            "Project > WritePart > Unwind[x] > SingleRow");
  // A call that has not been resolved still plans: it has no output variables and a single empty
  // row, while the RETURN refers to label as written.
  EXPECT_EQ(initial_rendering("CALL db.labels() YIELD label RETURN label"),
            "Project { input: ProcedureCall { input: SingleRow, output_vars: [], rows: [[]] }, "
            "items: [(Prop(\"label\", \"\"), None)], is_barrier: false }");
}

TEST(InitialPlan, ResolvedProcedureRowsOutliveTheClause) {
  StatementPtr s = testing::parse_general_query("CALL db.labels() YIELD label RETURN label");
  ASSERT_TRUE(s);
  auto& q = *s->get_if<Statement::Query>();
  auto& call = std::get<Clause::Call>(q.clauses[0].node);
  // Fills in the call's result by hand: one output column, label, and two rows of one value each,
  // a string and a float.
  call.resolved = ResolvedCall{
      {"label"},
      std::make_shared<const std::vector<std::vector<json::Value>>>(
          std::vector<std::vector<json::Value>>{{json::Value("A")}, {json::Value(2.5)}})};
  auto initial = build_initial_plan(q);
  ASSERT_TRUE(initial.ok());
  // Cleared after the initial plan is built but before it is converted. The expected rows can then
  // appear only if the plan keeps its own hold on them and does not point back into the clause.
  call.resolved.reset();
  EXPECT_EQ(debug_rendering(*convert_initial_plan(*initial.value())),
            "Project { input: ProcedureCall { input: SingleRow, output_vars: [\"label\"], rows: "
            "[[String(\"A\")], [Number(2.5)]] }, items: [(Prop(\"label\", \"\"), None)], "
            "is_barrier: false }");
}

// Without a WHERE before the ORDER BY, the projection is itself the barrier. With one, the work is
// split in two, so that the filter runs between the projection and the barrier.
TEST(InitialPlan, WithSteps) {
  // WHERE before ORDER BY: the projection, the filter, then the barrier.
  EXPECT_EQ(initial_outline("MATCH (n) WITH n.x AS x WHERE x > 1 RETURN x"),
            "Project > Barrier > Filter[x > 1] > Project > LabelScan[n]");
  // WHERE after LIMIT sits above the Limit.
  EXPECT_EQ(initial_outline("MATCH (n) WITH n ORDER BY n.x SKIP 1 LIMIT 2 WHERE n.y = 3 RETURN n"),
            "Project > Filter[n.y = 3] > Limit[1,2] > Sort > Barrier > LabelScan[n]");
  // Here Distinct has no explicit keys, unlike RETURN DISTINCT, which lists its column names.
  EXPECT_EQ(initial_rendering("WITH DISTINCT 1 AS one RETURN one"),
            "Project { input: Distinct { input: Project { input: SingleRow, items: "
            "[(Literal(Int(1)), Some(\"one\"))], is_barrier: true }, keys: None }, items: "
            "[(Prop(\"one\", \"\"), None)], is_barrier: false }");
}

// The sort runs above the barrier and can read just the columns that pass it. The aggregate is
// therefore carried through twice, as c and as _ret_agg_0, and the sort uses the second. The extra
// column ends at the final projection, which keeps k alone.
TEST(InitialPlan, WithOrderByAnAggregate) {
  // ORDER BY count(*) reuses the WITH's aggregate, which becomes a column.
  EXPECT_EQ(initial_rendering("MATCH (n) WITH n.k AS k, count(*) AS c ORDER BY count(*) "
                              "RETURN k"),
            "Project { input: Sort { input: Project { input: Aggregate { input: LabelScan { "
            "variable: \"n\", label: None }, group_by: [(Prop(\"n\", \"k\"), Some(\"k\"))], "
            "aggregations: [(Count { distinct: false }, CountStar, \"_ret_agg_0\")] }, items: "
            "[(Prop(\"n\", \"k\"), Some(\"k\")), (Prop(\"_ret_agg_0\", \"\"), Some(\"c\")), "
            "(Prop(\"_ret_agg_0\", \"\"), Some(\"_ret_agg_0\"))], is_barrier: true }, items: "
            "[SortItem { expr: Prop(\"_ret_agg_0\", \"\"), ascending: true }] }, items: "
            "[(Prop(\"k\", \"\"), None)], is_barrier: false }");
}

TEST(InitialPlan, WithSortsBelowItsBarrierOnADroppedVariable) {
  // Above the barrier n is gone; the sort goes where n is still bound, and
  // the barrier keeps the order.
  EXPECT_EQ(initial_outline("MATCH (n) WITH n.name AS name ORDER BY n.age LIMIT 3 RETURN name"),
            "Project > Limit[0,3] > Barrier > Sort > Project > LabelScan[n]");
  // The filter goes below the sort, so rows that fail the WHERE are gone before any sorting.
  EXPECT_EQ(initial_outline("MATCH (n) WITH n.name AS name WHERE name <> 'x' ORDER BY n.age "
                            "RETURN name"),
            "Project > Barrier > Sort > Filter[name <> 'x'] > Project > LabelScan[n]");
  // A sort on the WITH's own columns stays above the barrier.
  EXPECT_EQ(initial_outline("MATCH (n) WITH n.name AS name ORDER BY name RETURN name"),
            "Project > Sort > Barrier > LabelScan[n]");
}

TEST(InitialPlan, ReturnAggregatesAndNames) {
  // count(*) unaliased is named by its text, in the projection and as a key.
  EXPECT_EQ(initial_rendering("MATCH (n) RETURN DISTINCT count(*)"),
            "Distinct { input: Project { input: Aggregate { input: LabelScan { variable: \"n\", "
            "label: None }, group_by: [], aggregations: [(Count { distinct: false }, CountStar, "
            "\"_ret_agg_0\")] }, items: [(Prop(\"_ret_agg_0\", \"\"), Some(\"count(*)\"))], "
            "is_barrier: false }, keys: Some([\"count(*)\"]) }");
  // One aggregation for an aggregate written twice.
  PlanPtr twice = logical_plan_of("MATCH (n) RETURN count(*) AS a, count(*) + 1 AS b");
  ASSERT_TRUE(twice);
  const auto& project = std::get<LogicalPlan::Project>(twice->node);
  // The count(*) inside count(*) + 1 is matched with the first item's. Only that part of the
  // expression is replaced by the column reference, and the addition stays in the projection.
  EXPECT_EQ(std::get<LogicalPlan::Aggregate>(project.input->node).aggregations.size(), 1u);
  EXPECT_EQ(debug_rendering(*project.items[1].expression),
            "BinaryOp { op: Add, left: Prop(\"_ret_agg_0\", \"\"), right: Literal(Int(1)) }");
  // An unaliased item without an aggregate keeps the alias None, and its text appears just in the
  // Distinct keys. The count(*) above gets an explicit alias, because its expression has been
  // replaced by a reference to _ret_agg_0 and no longer prints as written.
  EXPECT_EQ(initial_rendering("RETURN DISTINCT 1 + 2"),
            "Distinct { input: Project { input: SingleRow, items: [(BinaryOp { op: Add, left: "
            "Literal(Int(1)), right: Literal(Int(2)) }, None)], is_barrier: false }, keys: "
            "Some([\"1 + 2\"]) }");
}

// The sort sits above the projection, so its keys are rewritten to the projection's output names.
// This differs from WITH: for an aggregate that is also an item, RETURN sorts by the alias c and
// adds no hidden column.
TEST(InitialPlan, ReturnOrderBy) {
  // ORDER BY an aggregate the items do not hold adds "_ord_agg_0"
  // (validation turns the text away; the planner plans it as written).
  EXPECT_EQ(testing::unvalidated_rendering("MATCH (n) RETURN n.k AS k ORDER BY count(*)"),
            "Sort { input: Project { input: Aggregate { input: LabelScan { variable: \"n\", "
            "label: None }, group_by: [(Prop(\"n\", \"k\"), Some(\"k\"))], aggregations: "
            "[(Count { distinct: false }, CountStar, \"_ord_agg_0\")] }, items: [(Prop(\"n\", "
            "\"k\"), Some(\"k\")), (Prop(\"_ord_agg_0\", \"\"), Some(\"_ord_agg_0\"))], "
            "is_barrier: false }, items: [SortItem { expr: Prop(\"_ord_agg_0\", \"\"), "
            "ascending: true }] }");
  // ORDER BY the item's aggregate names its column; no second aggregation.
  EXPECT_EQ(initial_rendering("MATCH (n) RETURN count(*) AS c ORDER BY count(*)"),
            "Sort { input: Project { input: Aggregate { input: LabelScan { variable: \"n\", "
            "label: None }, group_by: [], aggregations: [(Count { distinct: false }, CountStar, "
            "\"_ret_agg_0\")] }, items: [(Prop(\"_ret_agg_0\", \"\"), Some(\"c\"))], "
            "is_barrier: false }, items: [SortItem { expr: Prop(\"c\", \"\"), ascending: true }] "
            "}");
  // A part of a sort key equal to an item becomes a reference to it.
  PlanPtr part = logical_plan_of("MATCH (n) RETURN n.age AS a ORDER BY n.age + 1 DESC");
  ASSERT_TRUE(part);
  const auto& sort = std::get<LogicalPlan::Sort>(part->node);
  // The item n.age is called a, so the key n.age + 1 turns into a + 1.
  EXPECT_EQ(expr_to_text(*sort.items[0].expr), "a + 1");
}

TEST(InitialPlan, ColumnsSharingATextGetTheirOwnNames) {
  // Both aggregates read as sum(n.x); one slot would hold both values.
  PlanPtr plan = logical_plan_of("MATCH (n) RETURN DISTINCT sum(DISTINCT n.x), sum(n.x)");
  ASSERT_TRUE(plan);
  const auto& distinct = std::get<LogicalPlan::Distinct>(plan->node);
  // The first column keeps the shared text. The second falls back to "__col_" and its position,
  // counted from 0.
  EXPECT_EQ(*distinct.keys, (std::vector<std::string>{"sum(n.x)", "__col_1"}));
  const auto& project = std::get<LogicalPlan::Project>(distinct.input->node);
  // The projection's aliases have to agree with the Distinct keys name for name, as the keys refer
  // to these columns.
  EXPECT_EQ(*project.items[0].alias, "sum(n.x)");
  EXPECT_EQ(*project.items[1].alias, "__col_1");
  const auto& agg = std::get<LogicalPlan::Aggregate>(project.input->node);
  // Matching aggregates by their text would merge these two and lose one result. Both must remain,
  // in item order, with the DISTINCT one first.
  ASSERT_EQ(agg.aggregations.size(), 2u);
  EXPECT_TRUE(agg.aggregations[0].function.distinct);
  EXPECT_FALSE(agg.aggregations[1].function.distinct);
  // Plain expressions with one text, and a text that is another's alias.
  std::vector<ReturnItem> items;
  for (const char* text : {"CASE WHEN a THEN 1 END", "CASE WHEN b THEN 2 END", "n.x", "1"})
    items.push_back(ReturnItem{parse_expression(text).value(), std::nullopt, std::nullopt});
  // Gives the last item an alias equal to the text of the item before it.
  items[3].alias = "n.x";
  // A written alias wins even over an earlier column. Item 1 repeats the text "case" and becomes
  // __col_1; item 2 reads n.x, which item 3 claims as its alias, so it becomes __col_2.
  EXPECT_EQ(return_column_keys(items),
            (std::vector<std::string>{"case", "__col_1", "__col_2", "n.x"}));
}

TEST(InitialPlan, StarReturn) {
  // Without DISTINCT, a star is limited in the plan like any other RETURN.
  EXPECT_EQ(initial_outline("MATCH (n) RETURN * LIMIT 5"), "Limit[0,5] > Project > LabelScan[n]");
  // The read driver de-duplicates, skips and limits a DISTINCT star itself.
  EXPECT_EQ(initial_outline("MATCH (n) RETURN DISTINCT * SKIP 1 LIMIT 5"),
            "Project > LabelScan[n]");
}

TEST(InitialPlan, ReturnAloneGetsTheWholeReturnPart) {
  // A limit of 0 must remain in the plan as a real limit; dropping it as if none were given would
  // return the row.
  EXPECT_EQ(initial_outline("RETURN 1 AS x LIMIT 0"), "Limit[0,0] > Project > SingleRow");
  // Aggregation is planned over SingleRow just as it is over a scan.
  EXPECT_EQ(initial_outline("RETURN count(*) AS c"), "Project > Aggregate > SingleRow");
}

TEST(InitialPlan, QueryWithPatternsAndNoClauses) {
  // The short form the statement runners build: patterns, a WHERE, RETURN.
  Statement::Query q;
  StatementPtr parsed = testing::parse_general_query("MATCH (a)-->(b), (c) WHERE a.x = 1 RETURN a");
  ASSERT_TRUE(parsed);
  const auto& source = *parsed->get_if<Statement::Query>();
  // Just the patterns, the WHERE and the items are copied, and q.clauses stays empty, so the
  // planner has to work from the query's own fields. They are cloned because source is const and
  // the parsed statement still owns them.
  q.patterns = clone(source.patterns);
  q.where_clause = clone(*source.where_clause);
  q.return_items = clone(source.return_items);
  auto initial = build_initial_plan(q);
  ASSERT_TRUE(initial.ok());
  // The result has the same shape and generated names as a MATCH clause would give: pattern 0
  // names its relationship _rel_0_0, and the WHERE sits above the join.
  EXPECT_EQ(outline(*convert_initial_plan(*initial.value())),
            "Project > Filter[a.x = 1] > HashJoin(Expand[a-_rel_0_0->b] > LabelScan[a] | "
            "LabelScan[c])");
}

TEST(InitialPlan, SkipAndLimitValues) {
  // SKIP alone still creates a Limit, with "all" as its count, even when it skips nothing.
  EXPECT_EQ(initial_outline("MATCH (n) RETURN n SKIP 0"), "Limit[0,all] > Project > LabelScan[n]");
  EXPECT_EQ(initial_outline("MATCH (n) RETURN n LIMIT 0"), "Limit[0,0] > Project > LabelScan[n]");
  // A negative integer gets its own message about the sign, while other expressions are refused as
  // not constant. Nothing is folded, so 1 + 1 is an error although its value is known.
  const testing::TextCase errors[] = {
      {"MATCH (n) RETURN n SKIP -1",
       "planner error: SyntaxError: SKIP value must not be negative, got -1"},
      {"MATCH (n) RETURN n LIMIT 1.5",
       "planner error: SyntaxError: LIMIT value must be an integer, not a float"},
      {"MATCH (n) RETURN n SKIP 'a'",
       "planner error: SyntaxError: SKIP value must be a constant integer expression"},
      {"MATCH (n) RETURN n LIMIT 1 + 1",
       "planner error: SyntaxError: LIMIT value must be a constant integer expression"},
      // SKIP is checked first.
      {"MATCH (n) RETURN n SKIP true LIMIT -2",
       "planner error: SyntaxError: SKIP value must be a constant integer expression"},
      {"MATCH (n) WITH n SKIP -3 RETURN n",
       "planner error: SyntaxError: SKIP value must not be negative, got -3"},
      // A DISTINCT star is still checked.
      {"MATCH (n) RETURN DISTINCT * LIMIT -1",
       "planner error: SyntaxError: LIMIT value must not be negative, got -1"},
  };
  // initial_rendering returns the planner's error as text, which lets failures be compared in the
  // same way as plans.
  for (const auto& c : errors) EXPECT_EQ(initial_rendering(c.input), c.expected) << c.input;
}

TEST(InitialPlan, ParameterSkipAndLimitAreLookedUp) {
  // The values cover the edges of the lookup: a whole float, a fractional one, a negative integer,
  // a string that looks like a number, and a float too large for a 64-bit count.
  const json::Value params = json::read_json(R"({"n": 3, "f": 2.0, "h": 2.5, "neg": -1,
                                                 "s": "2", "big": 1e300})")
                                 .value();
  // A float without a fraction is accepted, so 2.0 limits to 2, whereas a written 1.5 or the
  // parameter 2.5 is an error.
  EXPECT_EQ(outline(*logical_plan_of("MATCH (n) RETURN n SKIP $n LIMIT $f", &params)),
            "Limit[3,2] > Project > LabelScan[n]");
  // 1e300 does not fit the count and becomes unbounded, shown as "all", instead of failing or
  // wrapping round to a small limit.
  EXPECT_EQ(outline(*logical_plan_of("MATCH (n) WITH n LIMIT $big RETURN n", &params)),
            "Project > Limit[0,all] > Barrier > LabelScan[n]");
  // The wording differs from that for written values, for example "(got -1)" here against ", got
  // -1" there. The comparison is exact, so a change to either message must keep the two apart.
  const testing::TextCase errors[] = {
      {"MATCH (n) RETURN n LIMIT $missing",
       "planner error: ParameterMissing: parameter $missing is not set"},
      {"MATCH (n) RETURN n LIMIT $h",
       "planner error: SyntaxError: LIMIT requires an integer but got a float ($h)"},
      {"MATCH (n) RETURN n SKIP $neg",
       "planner error: SyntaxError: SKIP value must not be negative (got -1)"},
      {"MATCH (n) RETURN n SKIP $s",
       "planner error: SyntaxError: SKIP requires an integer, got \"2\""},
  };
  for (const auto& c : errors)
    EXPECT_EQ(initial_rendering(c.input, &params), c.expected) << c.input;
  // Without parameters a parameter is missing, never a limit of 0.
  EXPECT_EQ(initial_rendering("MATCH (n) RETURN n LIMIT $n"),
            "planner error: ParameterMissing: parameter $n is not set");
}

// kUnbounded stands for no bound, so a sum that reaches or passes it has to stay there. Ordinary
// wrapping would turn 5 plus unbounded into a small number, and an unlimited range into a short
// one.
TEST(InitialPlan, SaturatingAdd) {
  EXPECT_EQ(saturating_add(5, kUnbounded), kUnbounded);
  EXPECT_EQ(saturating_add(kUnbounded - 1, 1), kUnbounded);
  EXPECT_EQ(saturating_add(2, 3), 5u);
}

}  // namespace
}  // namespace dadavid::cypher
