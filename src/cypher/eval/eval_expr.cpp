// The evaluator's dispatch on the expression kind, the kinds that need no
// file of their own, and the two public instances.
#include "cypher/eval/eval_expr.h"

#include <optional>

#include "cypher/eval/eval_impl.h"
#include "cypher/eval/messages.h"
#include "cypher/eval/pattern_hook.h"
#include "cypher/eval/row_access.h"
#include "cypher/eval/subscript.h"
#include "cypher/value/compare.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher::detail {
namespace {

// The failure hangs on the lookup's pointer, not on the value behind it: a parameter that is found
// comes back unchanged, even if it holds null.
EvalResult eval_param(const EvalEnv& env, const Expr::Param& p) {
  const Value* v = map_get(env.params, p.name);
  if (!v) return err(msg::missing_parameter(p.name));
  return *v;
}

// Null is tested before the type, so NOT null is null; with the two checks swapped it would end in
// the boolean-required error.
template <class RowT>
EvalResult eval_not(const EvalEnv& env, const RowT& row, const Expr::Not& n) {
  Value v = DADAVID_TRY(eval(env, row, *n.operand));
  if (v.is_null()) return Value();
  if (!v.is_bool()) return err(msg::not_requires_boolean(v));
  return Value(!v.as_bool());
}

// The simple form matches a WHEN value equal to the subject by the ordering
// (so null never matches and 1 matches 1.0); the searched form only a true.
template <class RowT>
EvalResult eval_case(const EvalEnv& env, const RowT& row, const Expr::Case& c) {
  // Whether the optional is filled, not what it holds, picks the form: a subject that evaluates to
  // null still runs the simple form. It is evaluated once, ahead of all arms.
  std::optional<Value> subject;
  if (c.subject) subject = DADAVID_TRY(eval(env, row, *c.subject));
  for (const CaseArm& arm : c.arms) {
    Value when = DADAVID_TRY(eval(env, row, *arm.when));
    // A searched WHEN that is no boolean is skipped without an error, unlike the operand of NOT:
    // WHEN 1 does not match and the next arm is tried.
    bool match = subject ? compare_values(*subject, when) == Ordering::Equal
                         : when.is_bool() && when.as_bool();
    // Arms run in order and the first match returns, so a later WHEN or an unchosen THEN is not
    // evaluated and cannot fail the expression.
    if (match) return eval(env, row, *arm.then);
  }
  if (c.else_expr) return eval(env, row, *c.else_expr);
  return Value();
}

template <class RowT>
EvalResult eval_subscript(const EvalEnv& env, const RowT& row, const Expr::Subscript& s) {
  // Both operands are evaluated before either is inspected, so an error in the index surfaces even
  // when the base is null.
  Value base = DADAVID_TRY(eval(env, row, *s.expr));
  Value index = DADAVID_TRY(eval(env, row, *s.index));
  return subscript_value(base, index);
}

template <class RowT>
EvalResult eval_slice(const EvalEnv& env, const RowT& row, const Expr::Slice& s) {
  Value base = DADAVID_TRY(eval(env, row, *s.expr));
  // An omitted bound stays empty while a bound that evaluates to null is a filled optional, so
  // slice_value can tell list[..2] from list[null..2].
  std::optional<Value> start, end;
  if (s.start) start = DADAVID_TRY(eval(env, row, *s.start));
  if (s.end) end = DADAVID_TRY(eval(env, row, *s.end));
  return slice_value(base, start, end);
}

template <class RowT>
EvalResult eval_pattern_comprehension(const EvalEnv& env, const RowT& row,
                                      const Expr::PatternComprehension& p) {
  // The hook takes name-keyed bindings, so the row is converted on each evaluation. The predicate
  // may be absent and is passed as a pointer; pattern and transform are dereferenced and must be
  // set.
  Bindings current = RowAccess<RowT>::to_bindings(row);
  return run_pattern_comprehension(env, current, *p.pattern, p.predicate.get(), *p.transform);
}

}  // namespace

// Operands come back through this function, so nested expressions use the call stack. Each case
// dereferences get_if unchecked, relying on kind() to name the alternative actually held.
template <class RowT>
EvalResult eval(const EvalEnv& env, const RowT& row, const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Prop:
      return eval_prop(env, row, e);
    case ExprKind::Literal:
      return literal_to_value(e.get_if<Expr::Literal>()->value);
    case ExprKind::Param:
      return eval_param(env, *e.get_if<Expr::Param>());
    case ExprKind::CountStar:
      // Aggregates are computed by the aggregation operators; outside them
      // count(*) has no value and an aggregate is its argument's value.
      return Value();
    case ExprKind::Agg:
      return eval(env, row, *e.get_if<Expr::Agg>()->argument);
    case ExprKind::Quantifier:
      return eval_quantifier(env, row, *e.get_if<Expr::Quantifier>());
    case ExprKind::FunctionCall:
      return call_builtin(env, row, e);
    case ExprKind::BinaryOp:
      return eval_binary_op(env, row, *e.get_if<Expr::BinaryOp>());
    case ExprKind::IsNull: {
      // A failing operand returns its error here rather than counting as null.
      Value v = DADAVID_TRY(eval(env, row, *e.get_if<Expr::IsNull>()->operand));
      return Value(v.is_null());
    }
    case ExprKind::IsNotNull: {
      Value v = DADAVID_TRY(eval(env, row, *e.get_if<Expr::IsNotNull>()->operand));
      return Value(!v.is_null());
    }
    case ExprKind::Not:
      return eval_not(env, row, *e.get_if<Expr::Not>());
    case ExprKind::Case:
      return eval_case(env, row, *e.get_if<Expr::Case>());
    case ExprKind::Subscript:
      return eval_subscript(env, row, *e.get_if<Expr::Subscript>());
    case ExprKind::Slice:
      return eval_slice(env, row, *e.get_if<Expr::Slice>());
    case ExprKind::ListComprehension:
      return eval_list_comprehension(env, row, *e.get_if<Expr::ListComprehension>());
    case ExprKind::PatternComprehension:
      return eval_pattern_comprehension(env, row, *e.get_if<Expr::PatternComprehension>());
    case ExprKind::Reduce:
      return eval_reduce(env, row, *e.get_if<Expr::Reduce>());
    case ExprKind::HasLabel:
      return eval_has_label(env, row, e);
  }
  // Reached only when kind() matches no case above; the result is then null.
  return Value();
}

// The header only declares the template, so other source files link against these two instances;
// they must follow the definition.
template EvalResult eval<Row>(const EvalEnv&, const Row&, const Expr&);
template EvalResult eval<Bindings>(const EvalEnv&, const Bindings&, const Expr&);

}  // namespace dadavid::cypher::detail

namespace dadavid::cypher {

EvalResult eval_expr_row(const EvalEnv& env, const Row& row, const Expr& e) {
  return detail::eval(env, row, e);
}

EvalResult eval_expr_bindings(const EvalEnv& env, const Bindings& bindings, const Expr& e) {
  return detail::eval(env, bindings, e);
}

}  // namespace dadavid::cypher
