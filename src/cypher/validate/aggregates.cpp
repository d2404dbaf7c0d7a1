// Aggregate and non-determinism tests.
#include "cypher/validate/aggregates.h"

#include "cypher/parser/keyword.h"

namespace dadavid::cypher {
namespace {

// Walks the children that every test shares: call arguments, both sides of
// an operator or subscript, the operand of IS [NOT] NULL and NOT, and the
// parts of CASE. `deeper` decides the rest.
template <class Test, class Deeper>
bool any_shared_child(const Expr& e, Test&& test, Deeper&& deeper) {
  // Null children count as not matching, which covers optional parts such as the subject or ELSE
  // of a CASE.
  auto t = [&](const ExprPtr& c) { return c && test(*c); };
  return std::visit(
      [&](const auto& n) -> bool {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          for (const ExprPtr& a : n.args)
            if (t(a)) return true;
          return false;
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          return t(n.left) || t(n.right);
        } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
          return t(n.expr) || t(n.index);
        } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
          return t(n.operand);
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          if (t(n.subject) || t(n.else_expr)) return true;
          for (const CaseArm& arm : n.arms)
            if (t(arm.when) || t(arm.then)) return true;
          return false;
        } else {
          // `deeper` also receives `t`, so the children it picks get the same null check and the
          // same recursive test. It is consulted only for node types without a branch above.
          return deeper(n, t);
        }
      },
      e.node);
}

// Aggregates come as two node kinds, with count(*) separate from those held in Agg.
bool is_aggregate(const Expr& e) {
  return e.kind() == ExprKind::CountStar || e.kind() == ExprKind::Agg;
}

}  // namespace

// Passes itself as the test, so the search descends to any depth: 1 + count(*) is found through
// the right side of the operator. An aggregate ends the search before its own argument is looked
// at.
bool expr_contains_aggregate(const Expr& e) {
  if (is_aggregate(e)) return true;
  return any_shared_child(e, expr_contains_aggregate, [](const auto&, auto&&) { return false; });
}

bool contains_aggregate(const Expr& e) {
  if (is_aggregate(e)) return true;
  return any_shared_child(e, contains_aggregate, [](const auto& n, auto&& t) -> bool {
    using N = std::decay_t<decltype(n)>;
    // Each branch lists every child that may hold an aggregate. A node type left out here ends the
    // search with false, so a new expression type with children needs its own branch.
    if constexpr (std::is_same_v<N, Expr::Quantifier>) {
      return t(n.list) || t(n.predicate);
    } else if constexpr (std::is_same_v<N, Expr::Slice>) {
      return t(n.expr) || t(n.start) || t(n.end);
    } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
      return t(n.list) || t(n.predicate) || t(n.transform);
    } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
      return t(n.initial) || t(n.list) || t(n.expression);
    } else {
      return false;
    }
  });
}

// A call of rand answers at once; other calls are judged by their arguments alone.
bool expr_is_nondeterministic(const Expr& e) {
  if (const auto* c = e.get_if<Expr::FunctionCall>(); c && keyword_matches(c->name, "rand"))
    return true;
  return any_shared_child(e, expr_is_nondeterministic, [](const auto& n, auto&& t) -> bool {
    using N = std::decay_t<decltype(n)>;
    // Unlike the aggregate tests, which stop at an Agg node, this one must look inside it to find
    // the call in sum(rand()). Slices, quantifiers, comprehensions and REDUCE are not entered.
    if constexpr (std::is_same_v<N, Expr::Agg>) {
      return t(n.argument);
    } else {
      return false;
    }
  });
}

}  // namespace dadavid::cypher
