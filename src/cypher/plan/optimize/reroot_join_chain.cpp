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
// joining. Joins with an optional side stay.
#include <algorithm>
#include <utility>

#include "cypher/plan/optimize/plan_variables.h"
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

// Grafts `chain` onto `other` when the shapes allow; otherwise hands both
// back unchanged.
struct RerootAttempt {
  PlanPtr rerooted;  // set when it applied
  PlanPtr other;
  PlanPtr chain;
};

RerootAttempt try_reroot_join_side(PlanPtr other, PlanPtr chain) {
  const LP::LabelScan* scan = chain_scan(*chain);
  if (!scan) return {nullptr, std::move(other), std::move(chain)};
  const std::vector<std::string> a = plan_output_variables(*other);
  const std::vector<std::string> b = plan_output_variables(*chain);
  const auto& small = a.size() <= b.size() ? a : b;
  const auto& large = a.size() <= b.size() ? b : a;
  size_t common = 0;
  bool shares_v = false;
  for (const std::string& n : small) {
    if (std::find(large.begin(), large.end(), n) == large.end()) continue;
    ++common;
    shares_v = shares_v || n == scan->variable;
  }
  if (a.empty() || !shares_v || common != 1) return {nullptr, std::move(other), std::move(chain)};
  const std::string v = scan->variable;
  const OptionalText label = scan->label;
  return {reroot_chain_onto(std::move(chain), std::move(other), v, label), nullptr, nullptr};
}

PlanPtr reroot_join(LP::HashJoin& join, PlanPtr plan) {
  if (join.left->kind() == LogicalPlanKind::OptionalMatch ||
      join.right->kind() == LogicalPlanKind::OptionalMatch)
    return plan;
  RerootAttempt first = try_reroot_join_side(std::move(join.left), std::move(join.right));
  if (first.rerooted) return std::move(first.rerooted);
  RerootAttempt second = try_reroot_join_side(std::move(first.chain), std::move(first.other));
  if (second.rerooted) return std::move(second.rerooted);
  join.left = std::move(second.chain);
  join.right = std::move(second.other);
  return plan;
}

}  // namespace

PlanPtr reroot_join_chain(PlanPtr plan) {
  switch (plan->kind()) {
    case LogicalPlanKind::HashJoin: {
      auto& join = std::get<LP::HashJoin>(plan->node);
      join.left = reroot_join_chain(std::move(join.left));
      join.right = reroot_join_chain(std::move(join.right));
      return reroot_join(join, std::move(plan));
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
    case LogicalPlanKind::WritePart: {
      PlanPtr* input = single_input(*plan);
      *input = reroot_join_chain(std::move(*input));
      return plan;
    }
    default:
      // Leaves, and operators whose inputs the step leaves alone.
      return plan;
  }
}

}  // namespace dadavid::cypher
