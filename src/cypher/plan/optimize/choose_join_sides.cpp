// Step 4, bottom-up: each side's estimate comes up with the side, so a deep
// join tree is estimated once, not once per join above it; estimates are
// made only below a join, where they are compared.
#include "cypher/plan/optimize/choose_join_sides.h"

#include <utility>

#include "cypher/plan/optimize/estimate_cardinality.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

struct Side {
  PlanPtr plan;
  uint64_t estimate = 1;
  bool writes = false;
};

class JoinSides {
 public:
  JoinSides(PlannerStats& stats, const KnownLabels& known) : stats_(stats), known_(known) {}

  // `measure`: the caller compares this subtree's estimate.
  Side choose(PlanPtr plan, bool measure) {
    LogicalPlan& node = *plan;
    if (auto* j = node.get_if<LP::HashJoin>()) {
      Side left = choose(std::move(j->left), true);
      Side right = choose(std::move(j->right), true);
      const bool writes = left.writes || right.writes;
      if (!writes && left.estimate < right.estimate) std::swap(left, right);
      j->left = std::move(left.plan);
      j->right = std::move(right.plan);
      const uint64_t estimate = measure ? saturating_product(left.estimate, right.estimate) : 1;
      return Side{std::move(plan), estimate, writes};
    }
    if (crossed(node)) {
      PlanPtr* input = input_of(node);
      Side below = choose(std::move(*input), measure);
      *input = std::move(below.plan);
      const uint64_t estimate =
          measure ? estimate_operator(node, below.estimate, 1, stats_, known_) : 1;
      return Side{std::move(plan), estimate, below.writes};
    }
    // Not descended into: barrier projections, write parts, procedure
    // calls and the operators the later steps make.
    if (!measure) return Side{std::move(plan), 1, false};
    const uint64_t estimate = estimate_cardinality(node, stats_, known_);
    const bool writes = plan_has_write_part(node);
    return Side{std::move(plan), estimate, writes};
  }

 private:
  static bool crossed(const LogicalPlan& node) {
    switch (node.kind()) {
      case LogicalPlanKind::Unwind:
      case LogicalPlanKind::Expand:
      case LogicalPlanKind::Filter:
      case LogicalPlanKind::Aggregate:
      case LogicalPlanKind::Sort:
      case LogicalPlanKind::Limit:
      case LogicalPlanKind::OptionalMatch:
      case LogicalPlanKind::Distinct:
      case LogicalPlanKind::MultiwayJoin:
        return true;
      case LogicalPlanKind::Project:
        return !std::get<LP::Project>(node.node).is_barrier;
      default:
        return false;
    }
  }

  static PlanPtr* input_of(LogicalPlan& node) {
    PlanPtr* input = nullptr;
    std::visit(
        [&](auto& op) {
          if constexpr (requires { op.input; }) input = &op.input;
        },
        node.node);
    return input;
  }

  PlannerStats& stats_;
  const KnownLabels& known_;
};

}  // namespace

PlanPtr choose_join_sides(PlanPtr plan, PlannerStats& stats, const KnownLabels& known) {
  return JoinSides(stats, known).choose(std::move(plan), false).plan;
}

}  // namespace dadavid::cypher
