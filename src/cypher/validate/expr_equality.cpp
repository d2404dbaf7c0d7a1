// Structural equality of expressions, literals and property maps.
#include "cypher/validate/expr_equality.h"

namespace dadavid::cypher {
namespace {

// Children may be absent: two absent ones are equal, and an absent one differs from a present one.
// Both are dereferenced only when both exist. This and expr_eq call each other down the tree.
bool opt_eq(const ExprPtr& a, const ExprPtr& b) {
  if (!a || !b) return !a && !b;
  return expr_eq(*a, *b);
}

// Presence is compared first, so the values are read only when both sides hold one; an unset field
// never equals a set one.
template <class T>
bool opt_field_eq(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// An absent map differs from a present map with no entries, because property_map_eq is reached
// only when both exist.
bool map_opt_eq(const std::optional<PropertyMap>& a, const std::optional<PropertyMap>& b) {
  if (!a || !b) return !a && !b;
  return property_map_eq(*a, *b);
}

// Variable names count, so (a:L) and (b:L) are unequal although they have the same shape.
bool node_eq(const NodePattern& a, const NodePattern& b) {
  return opt_field_eq(a.variable, b.variable) && a.labels == b.labels &&
         map_opt_eq(a.properties, b.properties);
}

bool rel_eq(const RelationshipPattern& a, const RelationshipPattern& b) {
  return opt_field_eq(a.variable, b.variable) && opt_field_eq(a.rel_type, b.rel_type) &&
         a.is_incoming == b.is_incoming && a.is_undirected == b.is_undirected &&
         opt_field_eq(a.range, b.range) && map_opt_eq(a.properties, b.properties);
}

// Steps are compared by position, and the size test is what makes b.rels[i] valid. The same path
// written from its other end is unequal: (a)-->(b) against (b)<--(a) already fails on the first
// node.
bool pattern_eq(const Pattern& a, const Pattern& b) {
  if (!node_eq(a.node, b.node) || a.rels.size() != b.rels.size()) return false;
  for (size_t i = 0; i < a.rels.size(); ++i)
    if (!rel_eq(a.rels[i].relationship, b.rels[i].relationship) ||
        !node_eq(a.rels[i].node, b.rels[i].node))
      return false;
  return opt_field_eq(a.path_variable, b.path_variable);
}

// Compares the function only; same_variant_eq compares the aggregated argument. count(x) and
// count(DISTINCT x) differ through the distinct flag.
bool aggregate_eq(const AggregateFunction& a, const AggregateFunction& b) {
  if (a.kind != b.kind) return false;
  if (is_percentile(a.kind)) return opt_eq(a.percentile, b.percentile);
  return a.distinct == b.distinct;
}

bool args_eq(const std::vector<ExprPtr>& a, const std::vector<ExprPtr>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!opt_eq(a[i], b[i])) return false;
  return true;
}

// Both operands have the variant of `a`.
template <class N>
bool same_variant_eq(const N& a, const N& b) {
  if constexpr (std::is_same_v<N, Expr::Prop>) {
    return a.variable == b.variable && a.key == b.key;
  } else if constexpr (std::is_same_v<N, Expr::Literal>) {
    return literal_value_eq(a.value, b.value);
  } else if constexpr (std::is_same_v<N, Expr::Param>) {
    return a.name == b.name;
  } else if constexpr (std::is_same_v<N, Expr::CountStar>) {
    return true;
  } else if constexpr (std::is_same_v<N, Expr::Agg>) {
    return aggregate_eq(a.function, b.function) && opt_eq(a.argument, b.argument);
  } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
    // The bound variable's name is part of the comparison, here as in comprehensions and REDUCE:
    // renaming x to y throughout gives an unequal expression.
    return a.kind == b.kind && a.variable == b.variable && opt_eq(a.list, b.list) &&
           opt_eq(a.predicate, b.predicate);
  } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
    return a.name == b.name && args_eq(a.args, b.args);
  } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
    return a.op == b.op && opt_eq(a.left, b.left) && opt_eq(a.right, b.right);
  } else if constexpr (std::is_same_v<N, Expr::IsNull> || std::is_same_v<N, Expr::IsNotNull> ||
                       std::is_same_v<N, Expr::Not>) {
    return opt_eq(a.operand, b.operand);
  } else if constexpr (std::is_same_v<N, Expr::Case>) {
    // A CASE with a subject differs from one without. The arm counts must match before the loop
    // indexes both lists.
    if (!opt_eq(a.subject, b.subject) || a.arms.size() != b.arms.size()) return false;
    for (size_t i = 0; i < a.arms.size(); ++i)
      if (!opt_eq(a.arms[i].when, b.arms[i].when) || !opt_eq(a.arms[i].then, b.arms[i].then))
        return false;
    return opt_eq(a.else_expr, b.else_expr);
  } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
    return opt_eq(a.expr, b.expr) && opt_eq(a.index, b.index);
  } else if constexpr (std::is_same_v<N, Expr::Slice>) {
    return opt_eq(a.expr, b.expr) && opt_eq(a.start, b.start) && opt_eq(a.end, b.end);
  } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
    return a.variable == b.variable && opt_eq(a.list, b.list) && opt_eq(a.predicate, b.predicate) &&
           opt_eq(a.transform, b.transform);
  } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
    // The pattern pointer may be null. Two null patterns fall through to the predicate and
    // transform; exactly one null pattern means unequal.
    if (!a.pattern || !b.pattern) {
      if (a.pattern || b.pattern) return false;
    } else if (!pattern_eq(*a.pattern, *b.pattern)) {
      return false;
    }
    return opt_eq(a.predicate, b.predicate) && opt_eq(a.transform, b.transform);
  } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
    return a.accumulator == b.accumulator && opt_eq(a.initial, b.initial) &&
           a.variable == b.variable && opt_eq(a.list, b.list) && opt_eq(a.expression, b.expression);
  } else {
    // A variant added to Expr without a branch above stops the build here instead of being
    // compared by the wrong fields.
    static_assert(std::is_same_v<N, Expr::HasLabel>);
    return a.variable == b.variable && a.label == b.label;
  }
}

}  // namespace

bool expr_eq(const Expr& a, const Expr& b) {
  // Equal indexes mean that b holds the same alternative as a, so the get_if below cannot return
  // null.
  if (a.node.index() != b.node.index()) return false;
  return std::visit(
      [&](const auto& na) {
        using N = std::decay_t<decltype(na)>;
        return same_variant_eq(na, *std::get_if<N>(&b.node));
      },
      a.node);
}

bool literal_value_eq(const LiteralValue& a, const LiteralValue& b) {
  using json::Kind;
  // Integers are held as U64 when non-negative and I64 otherwise; either
  // holds one Int literal kind.
  if (a.is_integer() && b.is_integer()) {
    if (a.is_u64() == b.is_u64())
      return a.is_u64() ? a.as_u64() == b.as_u64() : a.as_i64() == b.as_i64();
    // Here one side is I64 and the other U64. I64 5 equals U64 5. The sign test must come before
    // the cast: -1 cast to uint64_t is 18446744073709551615 and would equal that U64 value.
    const int64_t i = a.is_i64() ? a.as_i64() : b.as_i64();
    const uint64_t u = a.is_u64() ? a.as_u64() : b.as_u64();
    return i >= 0 && static_cast<uint64_t>(i) == u;
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.as_bool() == b.as_bool();
    case Kind::F64:
      // A NaN literal is unequal even to itself, so an expression or array containing one does not
      // equal its own copy.
      return a.as_f64() == b.as_f64();
    case Kind::String:
      return a.as_string() == b.as_string();
    case Kind::Array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      // Elements go through the same rules, so integers inside arrays also match across U64 and
      // I64.
      for (size_t i = 0; i < x.size(); ++i)
        if (!literal_value_eq(x[i], y[i])) return false;
      return true;
    }
    default:
      return false;  // literals are never objects
  }
}

// Entries are matched by key, so their order does not matter: {x: 1, y: 2} equals {y: 2, x: 1}.
// The size test catches keys found only in b, since the loop walks a alone. An entry of a with a
// null value makes the maps unequal, unlike two absent children in opt_eq.
bool property_map_eq(const PropertyMap& a, const PropertyMap& b) {
  if (a.size() != b.size()) return false;
  for (const PropertyEntry& e : a) {
    const Expr* other = b.find(e.key);
    if (!other || !e.value || !expr_eq(*e.value, *other)) return false;
  }
  return true;
}

}  // namespace dadavid::cypher
