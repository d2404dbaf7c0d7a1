// Node builders of the expression grammar.
#include "cypher/parser/expr_builders.h"

#include <limits>

#include "cypher/parser/reserved_names.h"

namespace dadavid::cypher {

// Assembles expression nodes from parts that are already parsed, moving each child into its new
// parent, so a caller's pointer is spent after the call. Most builders just wrap their arguments.
// wrap_grouped_comparison and build_negation look inside the operand first, so it must not be
// null; the former may hand it back untouched, the latter may fold it into a literal.
ExprPtr make_literal(LiteralValue v) {
  return make_expr(Expr::Literal{std::move(v)});
}

ExprPtr make_variable(std::string name) {
  return make_expr(Expr::Prop{std::move(name), {}});
}

ExprPtr make_call(std::string_view name, std::vector<ExprPtr> args) {
  return make_expr(Expr::FunctionCall{std::string(name), std::move(args)});
}

ExprPtr make_binary(BinaryOperator op, ExprPtr left, ExprPtr right) {
  return make_expr(Expr::BinaryOp{op, std::move(left), std::move(right)});
}

ExprPtr build_aggregate_expr(AggregateFunction function, bool distinct, ExprPtr argument) {
  if (!is_percentile(function.kind)) function.distinct = distinct;
  return make_expr(Expr::Agg{std::move(function), std::move(argument)});
}

ExprPtr build_percentile_aggregate(bool discrete, ExprPtr argument, ExprPtr percentile) {
  // The percentile travels inside the function value; the node's own child is the aggregated
  // argument.
  AggregateFunction f{discrete ? AggregateKind::PercentileDisc : AggregateKind::PercentileCont,
                      false, std::move(percentile)};
  return make_expr(Expr::Agg{std::move(f), std::move(argument)});
}

ExprPtr build_filter_comprehension(std::string variable, ExprPtr list, ExprPtr predicate) {
  return build_list_comprehension(std::move(variable), std::move(list), std::move(predicate),
                                  nullptr);
}

ExprPtr build_list_comprehension(std::string variable, ExprPtr list, ExprPtr predicate,
                                 ExprPtr transform) {
  return make_expr(Expr::ListComprehension{std::move(variable), std::move(list),
                                           std::move(predicate), std::move(transform)});
}

ExprPtr build_reduce_expr(std::string accumulator, ExprPtr initial, std::string variable,
                          ExprPtr list, ExprPtr expression) {
  return make_expr(Expr::Reduce{std::move(accumulator), std::move(initial), std::move(variable),
                                std::move(list), std::move(expression)});
}

ExprPtr build_namespaced_call(std::string first, const std::vector<std::string>& rest,
                              std::vector<ExprPtr> args) {
  for (const auto& part : rest) {
    first.push_back('.');
    first += part;
  }
  return make_expr(Expr::FunctionCall{std::move(first), std::move(args)});
}

ExprPtr param_token_to_expr(const Token& t) {
  if (t.kind != TokenKind::Param) return nullptr;
  return make_expr(Expr::Param{t.text});
}

ExprPtr wrap_grouped_comparison(ExprPtr inner) {
  const auto* op = inner->get_if<Expr::BinaryOp>();
  // `(a < b)` becomes a one-argument call, which keeps it distinct from a bare `a < b`, while `(a
  // + b)` comes back as it was.
  if (!op || !is_comparison(op->op)) return inner;
  // Filled by push_back because an initializer list would copy the move-only pointer.
  std::vector<ExprPtr> args;
  args.push_back(std::move(inner));
  return make_call(reserved::kGrouped, std::move(args));
}

ExprPtr build_negation(ExprPtr operand) {
  if (auto* lit = operand->get_if<Expr::Literal>()) {
    const LiteralValue& v = lit->value;
    if (v.is_integer()) {
      // Unsigned arithmetic wraps where signed negation could overflow: 5 gives 2^64 - 5, which
      // converts to -5.
      const uint64_t n = v.is_u64() ? v.as_u64() : static_cast<uint64_t>(v.as_i64());
      // 0 - n in two's complement: the negation of the smallest value is
      // itself, as it only arises from negating twice.
      return make_literal(LiteralValue(static_cast<int64_t>(uint64_t{0} - n)));
    }
    // Negated directly, since 0 - 0.0 would give +0.0 and lose the sign of -0.0.
    if (v.is_f64()) return make_literal(LiteralValue(-v.as_f64()));
  }
  // The integer atom emits this call for 2^63, which has no positive int64_t value; the minus
  // makes it representable.
  if (const auto* call = operand->get_if<Expr::FunctionCall>();
      call && call->name == reserved::kNegMinInt && call->args.empty()) {
    return make_literal(LiteralValue(std::numeric_limits<int64_t>::min()));
  }
  // Whatever did not fold, string literals included, lands here: `-x` is built as `0 - x`.
  return make_binary(BinaryOperator::Sub, make_literal(LiteralValue(0)), std::move(operand));
}

}  // namespace dadavid::cypher
