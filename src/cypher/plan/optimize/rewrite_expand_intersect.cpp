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
// node in their order. Both hops must be directed single hops; an undirected
// hop, a hop cut by pruning (a `Limit` in between) or a closing end that
// the hop itself binds keep the two operators.
#include <utility>

#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

bool fuses(const LP::MultiwayJoin& m, const LP::Expand& e) {
  return !e.is_undirected && is_single_hop(e) && !e.needs_path && !e.is_var_length &&
         e.dst_var == m.closing_src_var && plan_binds(*e.input, m.closing_dst_var);
}

PlanPtr fuse(PlanPtr plan) {
  auto& m = std::get<LP::MultiwayJoin>(plan->node);
  if (m.closing_is_undirected) return plan;
  PlanPtr* slot = &m.input;
  while ((*slot)->kind() == LogicalPlanKind::Filter)
    slot = &std::get<LP::Filter>((*slot)->node).input;
  auto* e = (*slot)->get_if<LP::Expand>();
  if (!e || !fuses(m, *e)) return plan;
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

}  // namespace

PlanPtr rewrite_expand_intersect(PlanPtr plan) {
  std::visit(
      [&](auto& op) {
        if constexpr (requires { op.input; }) {
          op.input = rewrite_expand_intersect(std::move(op.input));
        } else if constexpr (requires { op.left; }) {
          op.left = rewrite_expand_intersect(std::move(op.left));
          op.right = rewrite_expand_intersect(std::move(op.right));
        }
      },
      plan->node);
  if (plan->kind() != LogicalPlanKind::MultiwayJoin) return plan;
  return fuse(std::move(plan));
}

}  // namespace dadavid::cypher
