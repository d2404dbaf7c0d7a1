// Step 10: `reroot_join_chain`.
//
//   HashJoin                               Expand(v->w)
//     X (binds v, not w)         =>          Filter v:L
//     Expand(v->w)                             X
//       LabelScan v:L
//
// A join one of whose sides is a pattern chain (filters and single hops
// without paths over a scan) that shares exactly its scan variable with the
// other side is removed: the chain's hops start from the other side's rows
// instead of a second scan, and the scan's label becomes a label filter.
// The right side is grafted onto the left first. No estimate is consulted:
// expanding from rows already bound never costs more than scanning and
// joining. Joins with an optional side stay. The names each side binds come
// up with the walk, built once; a barrier's input is left alone, its own
// call having re-rooted its joins.
#include <algorithm>
#include <utility>

#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// The scan at the bottom of a pattern chain, or null when `chain` is none.
const LP::LabelScan* chain_scan(const LogicalPlan& chain) {
  const LogicalPlan* at = &chain;
  while (true) {
    if (const auto* f = at->get_if<LP::Filter>()) {
      at = f->input.get();
    } else if (const auto* e = at->get_if<LP::Expand>()) {
      if (!is_single_hop(*e) || e->needs_path) return nullptr;
      at = e->input.get();
    } else {
      return at->get_if<LP::LabelScan>();
    }
  }
}

// The chain with its scan replaced by `other` (under a label filter when
// the scan had a label).
PlanPtr reroot_chain_onto(PlanPtr chain, PlanPtr other, const std::string& v,
                          const OptionalText& label) {
  PlanPtr* slot = &chain;
  while ((*slot)->kind() != LogicalPlanKind::LabelScan) slot = single_input(**slot);
  if (label) other = make_plan(LP::Filter{std::move(other), FilterExpr::has_label(v, *label)});
  *slot = std::move(other);
  return chain;
}

// Grafts `chain` onto `other` when the shapes allow (`a` and `b` are the
// names the two bind); otherwise hands both back unchanged.
struct RerootAttempt {
  PlanPtr rerooted;  // set when it applied
  PlanPtr other;
  PlanPtr chain;
};

RerootAttempt try_reroot_join_side(PlanPtr other, PlanPtr chain, const BoundNames& a,
                                   const BoundNames& b) {
  const LP::LabelScan* scan = chain_scan(*chain);
  if (!scan || a.empty() || !a.contains(scan->variable) || !b.contains(scan->variable))
    return {nullptr, std::move(other), std::move(chain)};
  const BoundNames& small = a.size() <= b.size() ? a : b;
  const BoundNames& large = a.size() <= b.size() ? b : a;
  size_t common = 0;
  for (const std::string& n : small) common += large.contains(n) ? 1 : 0;
  if (common != 1) return {nullptr, std::move(other), std::move(chain)};
  const std::string v = scan->variable;
  const OptionalText label = scan->label;
  return {reroot_chain_onto(std::move(chain), std::move(other), v, label), nullptr, nullptr};
}

// Rewrites `plan` in place and returns the names its rows bind.
BoundNames reroot_in(PlanPtr& plan) {
  LogicalPlan& node = *plan;
  switch (node.kind()) {
    case LogicalPlanKind::HashJoin: {
      auto& join = std::get<LP::HashJoin>(node.node);
      BoundNames l = reroot_in(join.left);
      BoundNames r = reroot_in(join.right);
      if (join.left->kind() != LogicalPlanKind::OptionalMatch &&
          join.right->kind() != LogicalPlanKind::OptionalMatch) {
        RerootAttempt first =
            try_reroot_join_side(std::move(join.left), std::move(join.right), l, r);
        if (first.rerooted) {
          plan = std::move(first.rerooted);
        } else {
          RerootAttempt second =
              try_reroot_join_side(std::move(first.chain), std::move(first.other), r, l);
          if (second.rerooted) {
            plan = std::move(second.rerooted);
          } else {
            join.left = std::move(second.chain);
            join.right = std::move(second.other);
          }
        }
      }
      // Grafted or not, the rows bind the names of both sides.
      return merge_bound_names(std::move(l), std::move(r));
    }
    case LogicalPlanKind::Unwind:
    case LogicalPlanKind::Expand:
    case LogicalPlanKind::Filter:
    case LogicalPlanKind::Project:
    case LogicalPlanKind::Aggregate:
    case LogicalPlanKind::Sort:
    case LogicalPlanKind::Limit:
    case LogicalPlanKind::OptionalMatch:
    case LogicalPlanKind::Distinct:
    case LogicalPlanKind::WritePart:
      if (!optimized_on_its_own(node))
        return bound_names_over(node, reroot_in(*single_input(node)));
      return bound_names_over(node, {});
    default:
      // Leaves, and operators whose inputs the step leaves alone.
      return bound_names(node);
  }
}

}  // namespace

PlanPtr reroot_join_chain(PlanPtr plan) {
  reroot_in(plan);
  return plan;
}

}  // namespace dadavid::cypher
