// The sub-expressions the planner's rewrites visit, in visiting order: an
// aggregate's argument (not its percentile), a pattern comprehension's
// predicate and transform (not its pattern's maps), and every operand of the
// other kinds. Each rewrite decides for itself which kinds it enters.
#pragma once

#include <type_traits>
#include <variant>

#include "cypher/parser/ast_expr.h"

namespace dadavid::cypher::plan_exprs {

// Calls f on every present sub-expression slot of `e` (an ExprPtr&, const
// when E is const Expr).
template <class E, class F>
void for_each_sub_expr(E& e, F&& f) {
  auto opt = [&](auto& slot) {
    if (slot) f(slot);
  };
  std::visit(
      [&](auto& n) {
        using N = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Agg>) {
          opt(n.argument);
        } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
          opt(n.list);
          opt(n.predicate);
        } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          for (auto& a : n.args) opt(a);
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          opt(n.left);
          opt(n.right);
        } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
          opt(n.expr);
          opt(n.index);
        } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
          opt(n.operand);
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          opt(n.subject);
          for (auto& arm : n.arms) {
            opt(arm.when);
            opt(arm.then);
          }
          opt(n.else_expr);
        } else if constexpr (std::is_same_v<N, Expr::Slice>) {
          opt(n.expr);
          opt(n.start);
          opt(n.end);
        } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
          opt(n.list);
          opt(n.predicate);
          opt(n.transform);
        } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
          opt(n.predicate);
          opt(n.transform);
        } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
          opt(n.initial);
          opt(n.list);
          opt(n.expression);
        }
      },
      e.node);
}

inline ExprPtr bare_reference(std::string name) {
  return make_expr(Expr::Prop{std::move(name), std::string()});
}

}  // namespace dadavid::cypher::plan_exprs
