// The plan trees themselves: the write-part test, conversion, independent
// copies, and release of plans far deeper than a stack allows recursion.
#include <gtest/gtest.h>

#include "cypher/plan/explain/debug_render.h"
#include "cypher/plan/logical/plan_copy.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

PlanPtr single_row() {
  return make_plan(LP::SingleRow{});
}
using testing::scan;
// The delete list is empty because these tests only ask whether a write part is present and never
// run the plan.
PlanPtr write_over(PlanPtr input) {
  Clause c{Clause::Delete{{}, true}};
  return make_plan(LP::WritePart{std::move(input), std::move(c)});
}

TEST(PlanModel, WritePartIsFoundThroughInputsAndJoinSides) {
  EXPECT_FALSE(plan_has_write_part(*single_row()));
  EXPECT_FALSE(plan_has_write_part(*scan("n")));
  // The write sits one level down, below a Limit that writes nothing itself, so looking at the
  // root alone would miss it.
  EXPECT_TRUE(plan_has_write_part(*make_plan(LP::Limit{write_over(single_row()), 0, 10})));
  // The write is on the right side only, so a walk that followed just the left input would answer
  // false here.
  EXPECT_TRUE(plan_has_write_part(*make_plan(LP::HashJoin{scan("a"), write_over(scan("b"))})));
  EXPECT_FALSE(plan_has_write_part(*make_plan(LP::HashJoin{scan("a"), scan("b")})));
  // The scanned leaf of a grouped degree is not an input.
  LP::GroupedDegree g;
  g.counted_leaf = write_over(single_row());
  EXPECT_FALSE(plan_has_write_part(*make_plan(std::move(g))));
}

TEST(PlanModel, ConversionKeepsShapeAndOrderOfSides) {
  // Both sides are joins and the four leaves all differ, so a swapped side, a lost label or a
  // flattened join would show in the text below.
  InitialPlanPtr initial = make_initial(
      InitialPlan::HashJoin{make_initial(InitialPlan::HashJoin{
                                make_initial(InitialPlan::LabelScan{"a", std::string("A")}),
                                make_initial(InitialPlan::LabelScan{"b", std::nullopt})}),
                            make_initial(InitialPlan::HashJoin{
                                make_initial(InitialPlan::SingleRow{}),
                                make_initial(InitialPlan::LabelScan{"c", std::nullopt})})});
  PlanPtr converted = convert_initial_plan(*initial);
  // The source goes away before the result is rendered, so the converted plan has to own
  // everything it prints.
  drop_initial_plan(std::move(initial));
  EXPECT_EQ(debug_rendering(*converted),
            "HashJoin { left: HashJoin { left: LabelScan { variable: \"a\", label: Some(\"A\") }, "
            "right: LabelScan { variable: \"b\", label: None } }, right: HashJoin { left: "
            "SingleRow, right: LabelScan { variable: \"c\", label: None } } }");
  EXPECT_EQ(debug_rendering(*convert_initial_plan(*make_initial(InitialPlan::SingleRow{}))),
            "SingleRow");
}

TEST(PlanModel, CopiesShareNothingWithTheirSource) {
  PlanPtr source = testing::logical_plan_of(
      "MATCH (n) WITH n.k AS k, percentileCont(n.x, 0.9) AS p, percentileDisc(n.x, 0.5) AS d "
      "MATCH (m) SET m.p = p RETURN k");
  // The plan is moved into the call and dereferenced below, so a query that gave no plan must end
  // the test here.
  ASSERT_TRUE(source);
  // A procedure call with rows on top.
  LP::ProcedureCall call;
  call.input = std::move(source);
  call.output_vars = {"x"};
  // Two rows of one value each, in step with the single output variable. The second value is an
  // array, so nested values are rendered too.
  call.rows = std::make_shared<const std::vector<ValueRow>>(
      std::vector<ValueRow>{{json::Value(1)}, {json::Value::array({json::Value("a")})}});
  source = make_plan(std::move(call));
  // The text is taken while the source still exists, since the source is gone by the time the copy
  // is compared.
  const std::string before = debug_rendering(*source);
  // These two checks prove that the query really put a percentile and a write into the plan.
  // Without them the final comparison could pass and cover neither.
  EXPECT_NE(before.find("PercentileCont { percentile: Literal(Float(0.9)) }"), std::string::npos);
  EXPECT_NE(before.find("WritePart"), std::string::npos);
  PlanPtr copy = clone_logical_plan(*source);
  // Dropping the source first means that a copy still pointing into it could not be rendered
  // reliably.
  drop_logical_plan(std::move(source));
  EXPECT_EQ(debug_rendering(*copy), before);
}

TEST(PlanModel, OptimizerOnlyKindsCopy) {
  LP::PathCount pc;
  // Two hops join three vertices, so labels and vertex filters have one entry more than the
  // relationship types. The empty entries check that a missing type or label survives the copy.
  pc.rel_types = {std::string("T"), std::nullopt};
  pc.labels = {std::nullopt, std::string("A"), std::nullopt};
  pc.vertex_filters.resize(3);
  pc.vertex_filters[1].push_back(VertexPred{"age", VertexCmp::Ge, make_expr(Expr::Literal{30})});
  pc.output = "c";
  LP::GroupedDegree gd;
  gd.counted_leaf = make_plan(LP::NodeIndexScan{"m", "L", "k", make_expr(Expr::Literal{"v"})});
  gd.group_var = "g";
  gd.count_window = CountWindow{5, true};
  LP::TriangleCount tc{{std::string("T"), std::nullopt, std::nullopt}, {}, "t"};
  std::vector<PlanPtr> plans;
  plans.push_back(make_plan(std::move(pc)));
  plans.push_back(make_plan(std::move(gd)));
  plans.push_back(make_plan(std::move(tc)));
  // Source and copy are both alive here, so this loop compares content only; independence from the
  // source is tested above.
  for (const PlanPtr& p : plans)
    EXPECT_EQ(debug_rendering(*clone_logical_plan(*p)), debug_rendering(*p));
}

// A chain far deeper than any stack frame budget: built, copied, converted,
// tested and released without recursion.
TEST(PlanModel, DeepPlansNeedNoRecursion) {
  constexpr int kDepth = 200000;
  InitialPlanPtr initial = make_initial(InitialPlan::SingleRow{});
  // Each new Limit takes ownership of the whole chain so far, so the last one built is the root.
  for (int i = 0; i < kDepth; ++i)
    initial = make_initial(InitialPlan::Limit{std::move(initial), 0, 1});
  PlanPtr plan = convert_initial_plan(*initial);
  // A plain reset runs the ordinary destructor, not the drop function used in the other tests, so
  // destruction itself must also cope with this depth.
  initial.reset();
  EXPECT_FALSE(plan_has_write_part(*plan));
  PlanPtr copy = clone_logical_plan(*plan);
  plan.reset();
  PlanPtr joins = scan("a");
  // The chain grows on the left side with a fresh scan on the right each time, giving 200000 joins
  // over 200001 scans. It checks that nodes with two inputs are walked and released without
  // recursion as well.
  for (int i = 0; i < kDepth; ++i) joins = make_plan(LP::HashJoin{std::move(joins), scan("b")});
  EXPECT_FALSE(plan_has_write_part(*joins));
  joins.reset();
  copy.reset();
}

}  // namespace
}  // namespace dadavid::cypher
