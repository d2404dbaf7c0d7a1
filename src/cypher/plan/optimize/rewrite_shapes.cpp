// Shared shape tests of the rewrites.
#include "cypher/plan/optimize/rewrite_shapes.h"

#include <algorithm>

#include "cypher/plan/optimize/plan_variables.h"

namespace dadavid::cypher {

bool plan_binds(const LogicalPlan& plan, std::string_view name) {
  const std::vector<std::string> names = plan_output_variables(plan);
  return std::find(names.begin(), names.end(), name) != names.end();
}

PlanPtr* single_input(LogicalPlan& node) {
  PlanPtr* input = nullptr;
  std::visit(
      [&](auto& op) {
        if constexpr (requires { op.input; }) input = &op.input;
      },
      node.node);
  return input;
}

PlanPtr wrap_in_filters(PlanPtr node, std::vector<FilterExpr> predicates) {
  for (auto it = predicates.rbegin(); it != predicates.rend(); ++it)
    node = make_plan(LogicalPlan::Filter{std::move(node), std::move(*it)});
  return node;
}

}  // namespace dadavid::cypher
