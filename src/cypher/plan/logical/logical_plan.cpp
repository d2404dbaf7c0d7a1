// Release of plan trees with a work list, the predicate constructors and the
// write-part test.
#include "cypher/plan/logical/logical_plan.h"

#include <utility>

#include "cypher/plan/logical/plan_children.h"

namespace dadavid::cypher {
namespace {

// Moves every child of `plan` out into `pending`, so that releasing `plan`
// itself releases no subtree.
template <class P>
void detach_children(P& plan, std::vector<std::unique_ptr<P>>& pending) {
  plan_walk::for_each_child(plan, [&](std::unique_ptr<P>& child) {
    if (child) pending.push_back(std::move(child));
  });
}

template <class P>
bool has_children(P& plan) {
  bool any = false;
  plan_walk::for_each_child(plan, [&](std::unique_ptr<P>& child) { any = any || child; });
  return any;
}

// A chain of boxes would otherwise release recursively, one stack frame per
// operator; a 100,000-deep plan must release on any thread.
template <class P>
void release_iteratively(P& root) {
  if (!has_children(root)) return;
  std::vector<std::unique_ptr<P>> pending;
  detach_children(root, pending);
  while (!pending.empty()) {
    std::unique_ptr<P> next = std::move(pending.back());
    pending.pop_back();
    detach_children(*next, pending);
  }
}

}  // namespace

LogicalPlan::~LogicalPlan() {
  release_iteratively(*this);
}

InitialPlan::~InitialPlan() {
  release_iteratively(*this);
}

FilterExpr FilterExpr::comparison(FilterKind kind, ExprPtr left, ExprPtr right) {
  FilterExpr f;
  f.kind = kind;
  f.left = std::move(left);
  f.right = std::move(right);
  return f;
}

FilterExpr FilterExpr::has_label(std::string variable, std::string label) {
  FilterExpr f;
  f.kind = FilterKind::HasLabel;
  f.variable = std::move(variable);
  f.label = std::move(label);
  return f;
}

FilterExpr FilterExpr::expression(ExprPtr e) {
  FilterExpr f;
  f.kind = FilterKind::Expr;
  f.left = std::move(e);
  return f;
}

FilterExpr filter_from_where(const WhereClause& w) {
  if (w.kind == WhereClause::Kind::Expr) return FilterExpr::expression(clone_expr(w.left));
  return FilterExpr::comparison(static_cast<FilterKind>(w.kind), clone_expr(w.left),
                                clone_expr(w.right));
}

// A work list instead of recursion: join trees and chains may be deep.
bool plan_has_write_part(const LogicalPlan& plan) {
  std::vector<const LogicalPlan*> pending{&plan};
  while (!pending.empty()) {
    const LogicalPlan* at = pending.back();
    pending.pop_back();
    bool found = false;
    std::visit(
        [&](const auto& op) {
          using N = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<N, LogicalPlan::WritePart>) {
            found = true;
          } else if constexpr (std::is_same_v<N, LogicalPlan::HashJoin>) {
            pending.push_back(op.right.get());
            pending.push_back(op.left.get());
          } else if constexpr (requires { op.input; }) {
            pending.push_back(op.input.get());
          }
        },
        at->node);
    if (found) return true;
  }
  return false;
}

}  // namespace dadavid::cypher
