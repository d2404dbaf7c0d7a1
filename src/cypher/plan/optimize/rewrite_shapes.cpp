// Shared shape tests of the rewrites.
#include "cypher/plan/optimize/rewrite_shapes.h"

#include <algorithm>

#include "cypher/plan/optimize/plan_variables.h"

namespace dadavid::cypher {

bool plan_binds(const LogicalPlan& plan, std::string_view name) {
  const std::vector<std::string> names = plan_output_variables(plan);
  return std::find(names.begin(), names.end(), name) != names.end();
}

BoundNames bound_names(const LogicalPlan& plan) {
  std::vector<std::string> names = plan_output_variables(plan);
  return BoundNames(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

BoundNames bound_names_over(const LogicalPlan& plan, BoundNames input) {
  // Names that do not flow up must go before the operator's own are added; clearing afterwards
  // would lose those as well.
  if (!child_names_flow(plan)) input.clear();
  for_each_own_binding(plan, [&](std::string_view n) { input.emplace(n); });
  return input;
}

BoundNames merge_bound_names(BoundNames a, BoundNames b) {
  // Folding the smaller set into the larger moves fewer entries: with sizes 2 and 50, at most 2
  // move. A name bound on both sides appears once in the result.
  if (a.size() < b.size()) std::swap(a, b);
  a.merge(b);
  return a;
}

bool optimized_on_its_own(const LogicalPlan& plan) {
  if (plan.kind() == LogicalPlanKind::WritePart) return true;
  const auto* p = plan.get_if<LogicalPlan::Project>();
  return p && p->is_barrier;
}

PlanPtr* single_input(LogicalPlan& node) {
  PlanPtr* input = nullptr;
  std::visit(
      [&](auto& op) {
        // An operator type without an `input` member leaves the pointer null. Otherwise the caller
        // gets the link itself and can replace the child through it.
        if constexpr (requires { op.input; }) input = &op.input;
      },
      node.node);
  return input;
}

PlanPtr wrap_in_filters(PlanPtr node, std::vector<FilterExpr> predicates) {
  // Wrapping starts with the last predicate, so {p, q} over N becomes p over q over N; an empty
  // list returns `node` itself.
  for (auto it = predicates.rbegin(); it != predicates.rend(); ++it)
    node = make_plan(LogicalPlan::Filter{std::move(node), std::move(*it)});
  return node;
}

}  // namespace dadavid::cypher
