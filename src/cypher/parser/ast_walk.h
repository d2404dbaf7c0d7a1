// The one description of which expressions a syntax-tree node owns, in
// field order. Release, copy, equality and the debug printer all walk trees
// through it, with work lists of their own instead of recursion.
//
// Internal to the syntax tree's sources.
#pragma once

#include <type_traits>
#include <variant>

#include "cypher/parser/ast_expr.h"

namespace dadavid::cypher::walk {

// Calls f on every property value of the pattern's maps, in order: the first
// node's map, then per step the relationship's map and the node's map.
template <class P, class F>
void pattern_children(P& p, F&& f) {
  auto map = [&](auto& m) {
    if (m)
      for (auto& e : m->entries()) f(e.value);
  };
  map(p.node.properties);
  for (auto& s : p.rels) {
    map(s.relationship.properties);
    map(s.node.properties);
  }
}

// Calls f on every child slot of the node (absent children included, as
// null pointers), in field order. E is Expr or const Expr.
template <class E, class F>
void for_each_child(E& e, F&& f) {
  std::visit(
      [&](auto& n) {
        using N = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Agg>) {
          f(n.function.percentile);
          f(n.argument);
        } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
          f(n.list);
          f(n.predicate);
        } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          for (auto& a : n.args) f(a);
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          f(n.left);
          f(n.right);
        } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
          f(n.operand);
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          f(n.subject);
          for (auto& arm : n.arms) {
            f(arm.when);
            f(arm.then);
          }
          f(n.else_expr);
        } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
          f(n.expr);
          f(n.index);
        } else if constexpr (std::is_same_v<N, Expr::Slice>) {
          f(n.expr);
          f(n.start);
          f(n.end);
        } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
          f(n.list);
          f(n.predicate);
          f(n.transform);
        } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
          if (n.pattern) pattern_children(*n.pattern, f);
          f(n.predicate);
          f(n.transform);
        } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
          f(n.initial);
          f(n.list);
          f(n.expression);
        }
      },
      e.node);
}

}  // namespace dadavid::cypher::walk
