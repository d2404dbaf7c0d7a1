// Step 18: `rewrite_expand_intersect`.
//
//   MultiwayJoin (c->[s]->a)                Filter p ...
//     Filter p ...                 =>         ExpandIntersect (b-[r]->c-[s]->a)
//       Expand(b-[r]->c)                        X (binds b and a)
//         X (binds b and a)
//
// A cycle closed directly over the hop that produced its start fuses with
// that hop: the middle node c is produced only where it is reached from b
// and joined to a, one intersection of two adjacency lists instead of an
// expansion and a test per row. The filters in between move above the fused
// node in their order (the row pipeline takes the label tests of c among
// them back into the intersection when it lowers the plan). Both hops must be directed single hops; an undirected
// hop, a hop cut by pruning (a `Limit` in between) or a closing end that
// the hop itself binds keep the two operators. A barrier's input is left
// alone: its own call has fused what it holds.
#include <utility>

#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Whether the rows entering `e` bind `name`, from `above`, the names
// leaving the filters over `e`: those are `e`'s input's names and the two
// it binds, so only a name `e` binds itself needs a look below.
bool input_binds(const LP::Expand& e, const BoundNames& above, const std::string& name) {
  if (name == e.dst_var || name == e.rel_var) return plan_binds(*e.input, name);
  return above.contains(name);
}

bool fuses(const LP::MultiwayJoin& m, const LP::Expand& e, const BoundNames& above) {
  return !e.is_undirected && is_single_hop(e) && !e.needs_path && !e.is_var_length &&
         e.dst_var == m.closing_src_var && input_binds(e, above, m.closing_dst_var);
}

// `below`: the names leaving the join's input.
PlanPtr fuse(PlanPtr plan, const BoundNames& below) {
  auto& m = std::get<LP::MultiwayJoin>(plan->node);
  if (m.closing_is_undirected) return plan;
  PlanPtr* slot = &m.input;
  while ((*slot)->kind() == LogicalPlanKind::Filter)
    slot = &std::get<LP::Filter>((*slot)->node).input;
  auto* e = (*slot)->get_if<LP::Expand>();
  if (!e || !fuses(m, *e, below)) return plan;
  std::vector<FilterExpr> between;
  for (LogicalPlan* f = m.input.get(); f != slot->get();
       f = std::get<LP::Filter>(f->node).input.get())
    between.push_back(std::move(std::get<LP::Filter>(f->node).expression));
  PlanPtr fused = make_plan(LP::ExpandIntersect{
      std::move(e->input), std::move(e->src_var), std::move(e->rel_var), std::move(e->dst_var),
      std::move(e->rel_type), e->is_incoming, std::move(e->unique_rels),
      std::move(m.closing_dst_var), std::move(m.closing_rel_type), std::move(m.closing_rel_var),
      m.closing_is_incoming, std::move(m.closing_unique_rels)});
  return wrap_in_filters(std::move(fused), std::move(between));
}

// Rewrites `plan` in place and returns the names its rows bind.
BoundNames intersect_in(PlanPtr& plan) {
  if (optimized_on_its_own(*plan)) return bound_names_over(*plan, {});
  BoundNames below;
  bool has_input = false;
  std::visit(
      [&](auto& op) {
        if constexpr (requires { op.input; }) {
          below = intersect_in(op.input);
          has_input = true;
        } else if constexpr (requires { op.left; }) {
          BoundNames left = intersect_in(op.left);
          below = merge_bound_names(std::move(left), intersect_in(op.right));
        }
      },
      plan->node);
  if (plan->kind() == LogicalPlanKind::HashJoin) return below;
  if (!has_input) return bound_names(*plan);
  if (plan->kind() != LogicalPlanKind::MultiwayJoin)
    return bound_names_over(*plan, std::move(below));
  BoundNames out = bound_names_over(*plan, below);
  plan = fuse(std::move(plan), below);
  return out;
}

}  // namespace

PlanPtr rewrite_expand_intersect(PlanPtr plan) {
  intersect_in(plan);
  return plan;
}

}  // namespace dadavid::cypher
