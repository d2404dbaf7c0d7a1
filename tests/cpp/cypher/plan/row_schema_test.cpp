// The row schema of an optimized plan: slot order, first registration wins,
// and what projections and write parts register.
#include <gtest/gtest.h>

#include "cypher/plan/row_schema_build.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;
using Names = std::vector<std::string>;

Names schema_of(const LogicalPlan& plan) {
  RowSchema schema;
  build_row_schema(schema, plan);
  for (size_t i = 0; i < schema.names.size(); ++i)
    EXPECT_EQ(row_schema_lookup(schema, schema.names[i]), i);
  return schema.names;
}

Names schema_of(std::string_view query) {
  PlanPtr plan = testing::logical_plan_of(query);
  if (!plan) return {"unplanned"};
  plan = optimize_plan(std::move(plan), nullptr, !plan_has_write_part(*plan), false);
  return schema_of(*plan);
}

TEST(RowSchema, SlotsInBindingOrder) {
  EXPECT_EQ(schema_of("MATCH (a)-[r]->(b) RETURN a"), (Names{"a", "r", "b"}));
  EXPECT_EQ(schema_of("MATCH p = (a)-[r]->(b) RETURN a"),
            (Names{"a", "r", "b", "_path_a", "_path_b", "p"}));
  // Both join sides bind a: it keeps its first slot.
  EXPECT_EQ(schema_of("MATCH (a:A), (a)-->(c) RETURN c"), (Names{"a", "_rel_1_0", "c"}));
  // An unaliased expression gets no slot of its own.
  EXPECT_EQ(schema_of("MATCH (n) RETURN n, n.name AS x, n.age"), (Names{"n", "x"}));
  EXPECT_EQ(schema_of("MATCH (n) RETURN n.k AS k, count(*) AS c"),
            (Names{"n", "k", "_ret_agg_0", "c"}));
  // The optional side estimates larger and goes left, so its names come
  // first.
  EXPECT_EQ(schema_of("UNWIND [1] AS x OPTIONAL MATCH (m {v: x}) RETURN m"), (Names{"m", "x"}));
}

TEST(RowSchema, WritePartsRegisterTheirPatterns) {
  EXPECT_EQ(schema_of("MATCH (z) CREATE p = (a)-[:R]->(b) RETURN z"),
            (Names{"z", "a", "b", "_path_b"}));
  EXPECT_EQ(schema_of("MATCH (z) CREATE (a)-[:R]->() RETURN z"), (Names{"z", "a"}));
  EXPECT_EQ(schema_of("MATCH (z) MERGE (z)-[e:R]->(w) RETURN z"), (Names{"z", "e", "w"}));
  EXPECT_EQ(schema_of("MATCH (z) WITH z SET z.x = 1 RETURN z"), Names{"z"});
}

TEST(RowSchema, OptimizerOnlyKinds) {
  LP::ExpandIntersect ei;
  ei.input = make_plan(LP::LabelScan{"a", std::nullopt});
  ei.src_var = "a";
  ei.rel_var = "r";
  ei.dst_var = "b";
  ei.closing_rel_var = "s";
  LP::GroupedDegree gd;
  gd.group_by.push_back(ProjectionItem{make_expr(Expr::Prop{"g", ""}), std::nullopt});
  gd.group_by.push_back(ProjectionItem{make_expr(Expr::Prop{"g", "name"}), std::string("name")});
  gd.output = "deg";
  PlanPtr plan = make_plan(LP::HashJoin{make_plan(std::move(ei)), make_plan(std::move(gd))});
  EXPECT_EQ(schema_of(*plan), (Names{"a", "r", "b", "s", "g", "name", "deg"}));
  // A relationship variable the optimizer dropped has no slot.
  LP::Expand e;
  e.input = make_plan(LP::LabelScan{"a", std::nullopt});
  e.src_var = "a";
  e.dst_var = "b";
  EXPECT_EQ(schema_of(*make_plan(std::move(e))), (Names{"a", "b"}));
}

TEST(RowSchema, PatternVariables) {
  RowSchema schema;
  Pattern single;
  single.node.variable = "a";
  single.path_variable = "p";
  register_pattern_variables(schema, single);
  EXPECT_EQ(schema.names, Names{"a"});
}

}  // namespace
}  // namespace dadavid::cypher
