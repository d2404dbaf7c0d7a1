// The binary operators over both row kinds.
#include "cypher/eval/binary_ops.h"

#include <cmath>
#include <vector>

#include "cypher/eval/arith.h"
#include "cypher/eval/eval_impl.h"
#include "cypher/eval/messages.h"
#include "cypher/value/compare.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {

// The operator's numeric value is the index and is not range-checked, so the names must stand in
// the enumerators' order: a new operator needs its name at the same position.
std::string_view binary_operator_name(BinaryOperator op) {
  static constexpr std::string_view kNames[] = {"Eq",  "Ne",  "Lt",  "Gt",  "Le",
                                                "Ge",  "And", "Or",  "Xor", "Add",
                                                "Sub", "Mul", "Div", "Mod", "Pow"};
  return kNames[static_cast<size_t>(op)];
}

EvalResult compare_op(const Value& a, const Value& b, BinaryOperator op) {
  // This test has to come before the cast below, which converts by number alone and relies on both
  // enums giving a comparison the same value.
  if (!is_comparison(op)) return err(msg::not_a_comparison(binary_operator_name(op)));
  return compare_with(a, b, static_cast<Comparison>(op));
}

namespace {

// Null passes as the unknown of three-valued logic; the callers sort it out after the type checks.
bool is_truth(const Value& v) {
  return v.is_null() || v.is_bool();
}
bool is_false(const Value& v) {
  return v.is_bool() && !v.as_bool();
}
bool is_true(const Value& v) {
  return v.is_bool() && v.as_bool();
}

// Every operator not listed becomes '%', so the caller must have dealt with comparisons, logic and
// Pow first.
char arith_symbol(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Add:
      return '+';
    case BinaryOperator::Sub:
      return '-';
    case BinaryOperator::Mul:
      return '*';
    case BinaryOperator::Div:
      return '/';
    default:
      return '%';
  }
}

const Expr::BinaryOp* as_comparison(const Expr& e) {
  const auto* b = e.get_if<Expr::BinaryOp>();
  return b && is_comparison(b->op) ? b : nullptr;
}

}  // namespace

EvalResult and_truth(const Value& a, const Value& b) {
  if (!is_truth(a)) return err(msg::and_requires_boolean("left", a));
  if (!is_truth(b)) return err(msg::and_requires_boolean("right", b));
  // The type checks above run first, so false AND 1 is an error. False then outranks null: null
  // AND false is false, null AND true is null.
  if (is_false(a) || is_false(b)) return Value(false);
  if (a.is_null() || b.is_null()) return Value();
  return Value(true);
}

Value power_value(const Value& l, const Value& r) {
  auto x = float_of(l), y = float_of(r);
  // An operand with no float reading gives null; this function has no way to report an error.
  if (!x || !y) return Value();
  return float_to_value(std::pow(*x, *y));
}

namespace detail {
namespace {

template <class RowT>
EvalResult eval_and(const EvalEnv& env, const RowT& row, const Expr::BinaryOp& b) {
  Value l = DADAVID_TRY(eval(env, row, *b.left));
  if (!is_truth(l)) return err(msg::and_requires_boolean("left", l));
  // Kept as a result instead of being unwrapped, because a failure here may still be dropped. A
  // failure of the left operand has already returned, so the two sides are not symmetric.
  EvalResult right = eval(env, row, *b.right);
  if (is_false(l)) {
    // The left operand decides; the right one is still evaluated, but its
    // failure does not change the answer.
    if (!right.ok()) return Value(false);
    // Only a failure is forgiven, not a wrong type: false AND 1/0 is false, but false AND 1 is an
    // error.
    if (!is_truth(*right)) return err(msg::and_requires_boolean("right", *right));
    return Value(false);
  }
  Value r = DADAVID_TRY(std::move(right));
  if (!is_truth(r)) return err(msg::and_requires_boolean("right", r));
  if (is_false(r)) return Value(false);
  if (l.is_null() || r.is_null()) return Value();
  return Value(true);
}

template <class RowT>
EvalResult eval_or(const EvalEnv& env, const RowT& row, const Expr::BinaryOp& b) {
  Value l = DADAVID_TRY(eval(env, row, *b.left));
  if (!is_truth(l)) return err(msg::or_requires_boolean("left", l));
  EvalResult right = eval(env, row, *b.right);
  // The mirror of AND: true decides and outranks null, so null OR true is true while null OR false
  // is null.
  if (is_true(l)) {
    if (!right.ok()) return Value(true);
    if (!is_truth(*right)) return err(msg::or_requires_boolean("right", *right));
    return Value(true);
  }
  Value r = DADAVID_TRY(std::move(right));
  if (!is_truth(r)) return err(msg::or_requires_boolean("right", r));
  if (is_true(r)) return Value(true);
  if (l.is_null() || r.is_null()) return Value();
  return Value(false);
}

template <class RowT>
EvalResult eval_xor(const EvalEnv& env, const RowT& row, const Expr::BinaryOp& b) {
  // Neither operand can decide an XOR alone, so a failure on either side is passed on.
  Value l = DADAVID_TRY(eval(env, row, *b.left));
  Value r = DADAVID_TRY(eval(env, row, *b.right));
  if (l.is_bool() && r.is_bool()) return Value(l.as_bool() != r.as_bool());
  if (is_truth(l) && is_truth(r)) return Value();  // at least one null
  // At least one operand is neither boolean nor null by now; if one side is null, the other is the
  // culprit and the message names it.
  if (l.is_null()) return err(msg::xor_requires_boolean(r));
  if (r.is_null()) return err(msg::xor_requires_boolean(l));
  return err(msg::xor_requires_booleans(l, r));
}

// A comparison whose left operand is a comparison heads a chain: the operands
// are evaluated once each, in source order, and the links joined by AND.
template <class RowT>
EvalResult eval_chain(const EvalEnv& env, const RowT& row, const Expr::BinaryOp& head) {
  // For a < b < c the tree is (a < b) < c, so walking down the left side collects "< c", then "<
  // b", and ends with a as the first operand.
  std::vector<const Expr::BinaryOp*> links;  // outermost first
  const Expr* first = nullptr;
  for (const Expr::BinaryOp* link = &head;;) {
    links.push_back(link);
    const Expr::BinaryOp* inner = as_comparison(*link->left);
    if (!inner) {
      first = link->left.get();
      break;
    }
    link = inner;
  }
  std::vector<Value> operands;
  operands.reserve(links.size() + 1);
  operands.push_back(DADAVID_TRY(eval(env, row, *first)));
  // Walking the links backwards restores source order: a, b, c. All operands are evaluated before
  // any comparison, so a failing last operand fails the chain even when an earlier link is false.
  for (size_t i = links.size(); i-- > 0;)
    operands.push_back(DADAVID_TRY(eval(env, row, *links[i]->right)));
  Value result;
  for (size_t k = 1; k < operands.size(); ++k) {
    // Link k joins operands k-1 and k, and the links are stored in reverse: with two links, k = 1
    // reads links[1], which is a < b.
    BinaryOperator op = links[links.size() - k]->op;
    Value link = compare_with(operands[k - 1], operands[k], static_cast<Comparison>(op));
    // The first link seeds the result; joining it with the initial null would keep a chain of true
    // links from ever being true.
    result = k == 1 ? std::move(link) : DADAVID_TRY(and_truth(result, link));
  }
  return result;
}

}  // namespace

template <class RowT>
EvalResult eval_binary_op(const EvalEnv& env, const RowT& row, const Expr::BinaryOp& b) {
  // The logical operators leave before the null test below, since false AND null must be false,
  // not null.
  switch (b.op) {
    case BinaryOperator::And:
      return eval_and(env, row, b);
    case BinaryOperator::Or:
      return eval_or(env, row, b);
    case BinaryOperator::Xor:
      return eval_xor(env, row, b);
    default:
      break;
  }
  if (is_comparison(b.op) && as_comparison(*b.left)) return eval_chain(env, row, b);
  Value l = DADAVID_TRY(eval(env, row, *b.left));
  Value r = DADAVID_TRY(eval(env, row, *b.right));
  // Comparisons and arithmetic give null for a null operand; arith_op relies on never seeing one.
  if (l.is_null() || r.is_null()) return Value();
  if (is_comparison(b.op)) return compare_with(l, r, static_cast<Comparison>(b.op));
  if (b.op == BinaryOperator::Pow) return power_value(l, r);
  return arith_op(l, r, arith_symbol(b.op));
}

DADAVID_EVAL_INSTANTIATE(eval_binary_op, Expr::BinaryOp)

}  // namespace detail
}  // namespace dadavid::cypher
