// Conversion of the planner's tree into the optimizer's, deep copies of
// plans and of the records inside them, and release.
//
// Every copy is independent of its source: either can be rewritten or
// released without touching the other. Plans are walked with work lists, so
// trees of any depth convert, copy and release on any stack. The clauses,
// patterns and items inside a `WritePart` are copied with the syntax tree's
// own `clone` functions (parser/ast_*.h).
#pragma once

#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// A new `LogicalPlan` with the same shape and every field copied; the
// initial plan is left as it is, for the caller to release.
PlanPtr convert_initial_plan(const InitialPlan& plan);
PlanPtr clone_logical_plan(const LogicalPlan& plan);
InitialPlanPtr clone_initial_plan(const InitialPlan& plan);

inline void drop_initial_plan(InitialPlanPtr plan) {
  plan.reset();
}
inline void drop_logical_plan(PlanPtr plan) {
  plan.reset();
}

std::vector<ProjectionItem> clone_projection_items(const std::vector<ProjectionItem>& items);
ProjectionItem clone_projection_item(const ProjectionItem& item);
std::vector<AggregationItem> clone_aggregations(const std::vector<AggregationItem>& items);
FilterExpr clone_filter_expr(const FilterExpr& f);
std::vector<VertexPred> clone_vertex_preds(const std::vector<VertexPred>& preds);
std::vector<PropertyFilter> clone_property_filters(const std::vector<PropertyFilter>& filters);

}  // namespace dadavid::cypher
