// Step 11: `close_cycles`.
//
//   Expand(c->a)                   MultiwayJoin (c->[r]->a)
//     ... binds a ...      =>        ... binds a ...
//
// A single-hop `Expand` into a variable its own input already binds
// becomes a `MultiwayJoin` that closes the cycle: it keeps the rows whose
// two bound ends are joined by such a relationship instead of producing new
// targets. The walk is bottom-up, so a cycle closed lower down counts
// (a `MultiwayJoin` binds its input's names and its relationship). Runs
// also under the row-pipeline switch: the row executor runs the join.
#include <utility>

#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

PlanPtr close_expand(PlanPtr plan) {
  auto& e = std::get<LP::Expand>(plan->node);
  e.input = close_cycles(std::move(e.input));
  if (!is_single_hop(e) || e.needs_path || e.is_var_length || !plan_binds(*e.input, e.dst_var))
    return plan;
  return make_plan(LP::MultiwayJoin{std::move(e.input), std::move(e.src_var), std::move(e.dst_var),
                                    std::move(e.rel_type), std::move(e.rel_var), e.is_incoming,
                                    e.is_undirected, std::move(e.unique_rels)});
}

}  // namespace

PlanPtr close_cycles(PlanPtr plan) {
  switch (plan->kind()) {
    case LogicalPlanKind::Expand:
      return close_expand(std::move(plan));
    case LogicalPlanKind::HashJoin: {
      auto& join = std::get<LP::HashJoin>(plan->node);
      join.left = close_cycles(std::move(join.left));
      join.right = close_cycles(std::move(join.right));
      return plan;
    }
    case LogicalPlanKind::Unwind:
    case LogicalPlanKind::Filter:
    case LogicalPlanKind::Project:
    case LogicalPlanKind::Aggregate:
    case LogicalPlanKind::Sort:
    case LogicalPlanKind::Limit:
    case LogicalPlanKind::OptionalMatch:
    case LogicalPlanKind::Distinct:
    case LogicalPlanKind::WritePart:
    case LogicalPlanKind::MultiwayJoin: {
      PlanPtr* input = single_input(*plan);
      *input = close_cycles(std::move(*input));
      return plan;
    }
    default:
      return plan;
  }
}

}  // namespace dadavid::cypher
