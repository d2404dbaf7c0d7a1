// Seek operand matchers.
#include "cypher/plan/optimize/seek_matchers.h"

namespace dadavid::cypher {

bool is_id_constant(const Expr& e) noexcept {
  return e.kind() == ExprKind::Literal || e.kind() == ExprKind::Param;
}

// A parameter passes whatever it will hold, since its value is not looked at here. A literal must
// be a string, number or boolean, so a null literal is refused, though `is_id_constant` accepts
// it.
bool is_seekable_constant(const Expr& e) noexcept {
  if (e.kind() == ExprKind::Param) return true;
  const auto* lit = e.get_if<Expr::Literal>();
  if (!lit) return false;
  const LiteralValue& v = lit->value;
  return v.is_string() || v.is_number() || v.is_bool();
}

// The result points into `e` and lives no longer than it. The argument must be a bare variable:
// id(n) gives n, id(n.x) gives null.
const std::string* id_call_variable(const Expr& e) noexcept {
  const auto* call = e.get_if<Expr::FunctionCall>();
  if (!call || call->name != "id" || call->args.size() != 1 || !call->args[0]) return nullptr;
  const auto* arg = call->args[0]->get_if<Expr::Prop>();
  if (!arg || !arg->key.empty()) return nullptr;
  return &arg->variable;
}

ExprPtr match_id_equality(const Expr& a, const Expr& b, std::string_view variable) {
  // Both orders are tried, so id(n) = 7 and 7 = id(n) each yield a copy of 7, leaving the
  // predicate intact.
  for (auto [call, constant] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    const std::string* v = id_call_variable(*call);
    if (v && *v == variable && is_id_constant(*constant)) return clone_expr(*constant);
  }
  return nullptr;
}

std::optional<PropertyMatch> match_property_equality(const Expr& a, const Expr& b,
                                                     std::string_view variable) {
  for (auto [prop, constant] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    const auto* p = prop->get_if<Expr::Prop>();
    if (p && p->variable == variable && is_seekable_constant(*constant))
      return PropertyMatch{p->key, clone_expr(*constant)};
  }
  return std::nullopt;
}

std::optional<RangeMatch> match_property_range(std::string_view variable, std::string_view property,
                                               const Expr& a, const Expr& b) {
  auto reads = [&](const Expr& e) {
    const auto* p = e.get_if<Expr::Prop>();
    return p && p->variable == variable && p->key == property;
  };
  // The operator is not seen here, so the flag reports whether the property stood on the left:
  // n.age < 30 gives {30, true}, while 30 < n.age gives {30, false} and bounds age from below.
  if (reads(a) && is_seekable_constant(b)) return RangeMatch{clone_expr(b), true};
  if (reads(b) && is_seekable_constant(a)) return RangeMatch{clone_expr(a), false};
  return std::nullopt;
}

}  // namespace dadavid::cypher
