// Step 5's walk.
#include "cypher/plan/optimize/reanchor_expand_chains.h"

namespace dadavid::cypher {

using LP = LogicalPlan;

// Recurses down the plan, rewriting it in place: each operator crossed gives up its input by move
// and takes the result back, so the operators above a chain stay as they are. Both depths count
// from the caller's values and grow on the way down, while one predicate list is shared by the
// whole walk, so a label test moved by one chain is seen by the chains visited later.
PlanPtr reanchor_expand_chains(PlanPtr plan, PredicateList& predicates, PlannerStats& stats,
                               uint64_t depth, uint64_t scope_depth, const BoundNames& outside,
                               const BoundNames& fixed_outside) {
  LogicalPlan& node = *plan;
  switch (node.kind()) {
    case LogicalPlanKind::Expand:
      return reanchor_expand_chain(std::move(plan), predicates, stats, depth, scope_depth, outside,
                                   fixed_outside);
    case LogicalPlanKind::Project: {
      auto& p = std::get<LP::Project>(node.node);
      // A barrier keeps its input untouched; below any other projection names may be bound
      // differently, hence the deeper scope.
      if (!p.is_barrier)
        p.input = reanchor_expand_chains(std::move(p.input), predicates, stats, depth,
                                         scope_depth + 1, outside, fixed_outside);
      return plan;
    }
    case LogicalPlanKind::Aggregate: {
      auto& a = std::get<LP::Aggregate>(node.node);
      a.input = reanchor_expand_chains(std::move(a.input), predicates, stats, depth,
                                       scope_depth + 1, outside, fixed_outside);
      return plan;
    }
    case LogicalPlanKind::Sort: {
      auto& s = std::get<LP::Sort>(node.node);
      s.input = reanchor_expand_chains(std::move(s.input), predicates, stats, depth, scope_depth,
                                       outside, fixed_outside);
      return plan;
    }
    case LogicalPlanKind::Distinct: {
      auto& d = std::get<LP::Distinct>(node.node);
      d.input = reanchor_expand_chains(std::move(d.input), predicates, stats, depth, scope_depth,
                                       outside, fixed_outside);
      return plan;
    }
    case LogicalPlanKind::HashJoin: {
      auto& j = std::get<LP::HashJoin>(node.node);
      // Each side gets the other's names on top of those from enclosing joins: in
      // HashJoin(HashJoin(A, B), C), A sees the names of B and C.
      BoundNames beside_left = merge_bound_names(bound_names(*j.right), outside);
      BoundNames beside_right = merge_bound_names(bound_names(*j.left), outside);
      // Both sides are judged before either is walked, since re-anchoring can change the scan a
      // side starts from.
      BoundNames fixed_left = starts_fixed(*j.right, &predicates)
                                  ? merge_bound_names(bound_names(*j.right), fixed_outside)
                                  : fixed_outside;
      BoundNames fixed_right = starts_fixed(*j.left, &predicates)
                                   ? merge_bound_names(bound_names(*j.left), fixed_outside)
                                   : fixed_outside;
      j.left = reanchor_expand_chains(std::move(j.left), predicates, stats, depth, scope_depth,
                                      beside_left, fixed_left);
      j.right = reanchor_expand_chains(std::move(j.right), predicates, stats, depth, scope_depth,
                                       beside_right, fixed_right);
      return plan;
    }
    case LogicalPlanKind::Limit: {
      auto& l = std::get<LP::Limit>(node.node);
      // Only the limit depth grows here: from 0 and 0, a chain under Limit over Project is reached
      // with depth 1 and scope depth 1.
      l.input = reanchor_expand_chains(std::move(l.input), predicates, stats, depth + 1,
                                       scope_depth, outside, fixed_outside);
      return plan;
    }
    default:
      return plan;
  }
}

}  // namespace dadavid::cypher
