// The one description of which child plans an operator owns, in field order,
// for both trees. Release, copy, conversion and every walk that visits all
// children go through it.
#pragma once

#include <type_traits>
#include <variant>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher::plan_walk {

// Calls f on every child box of the operator payload `op` (absent ones
// included, as null boxes), in field order: the input, or `left` then
// `right` of a join, the `counted_leaf` of a `GroupedDegree` or the
// `anchor_leaf` of a `TriangleCount` or a `PathCount`.
template <class Op, class F>
void for_each_child_of(Op& op, F&& f) {
  using N = std::remove_cvref_t<Op>;
  if constexpr (requires { op.input; }) {
    f(op.input);
  } else if constexpr (requires { op.left; }) {
    f(op.left);
    f(op.right);
  } else if constexpr (std::is_same_v<N, LogicalPlan::GroupedDegree>) {
    f(op.counted_leaf);
  } else if constexpr (std::is_same_v<N, LogicalPlan::TriangleCount> ||
                       std::is_same_v<N, LogicalPlan::PathCount>) {
    f(op.anchor_leaf);
  }
}

// The same over a whole node of either tree.
template <class P, class F>
void for_each_child(P& plan, F&& f) {
  std::visit([&](auto& op) { for_each_child_of(op, f); }, plan.node);
}

}  // namespace dadavid::cypher::plan_walk
