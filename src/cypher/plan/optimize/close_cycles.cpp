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
// also under the row-pipeline switch: the row executor runs the join. The
// names each operator binds come up with the walk, built once; a barrier's
// input is left alone, its own call having closed its cycles.
#include <utility>

#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Rewrites `plan` in place and returns the names its rows bind.
BoundNames close_in(PlanPtr& plan) {
  LogicalPlan& node = *plan;
  switch (node.kind()) {
    case LogicalPlanKind::Expand: {
      auto& e = std::get<LP::Expand>(node.node);
      BoundNames below = close_in(e.input);
      if (is_single_hop(e) && !e.needs_path && !e.is_var_length && below.contains(e.dst_var)) {
        plan = make_plan(LP::MultiwayJoin{
            std::move(e.input), std::move(e.src_var), std::move(e.dst_var), std::move(e.rel_type),
            std::move(e.rel_var), e.is_incoming, e.is_undirected, std::move(e.unique_rels)});
      }
      return bound_names_over(*plan, std::move(below));
    }
    case LogicalPlanKind::HashJoin: {
      auto& join = std::get<LP::HashJoin>(node.node);
      BoundNames left = close_in(join.left);
      return merge_bound_names(std::move(left), close_in(join.right));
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
    case LogicalPlanKind::MultiwayJoin:
      if (!optimized_on_its_own(node)) return bound_names_over(node, close_in(*single_input(node)));
      return bound_names_over(node, {});
    default:
      return bound_names(node);
  }
}

}  // namespace

PlanPtr close_cycles(PlanPtr plan) {
  close_in(plan);
  return plan;
}

}  // namespace dadavid::cypher
