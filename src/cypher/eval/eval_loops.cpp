// Quantifiers, list comprehensions and REDUCE: a body evaluated once per list
// element with a loop name bound to the element.
//
// The body sees a copy of the row in which the loop name hides any outer
// variable of that name; the caller's row never changes. One copy serves the
// whole loop, the loop name rebound for each element: a body only reads its
// row, so that is the same as a fresh copy per element, without copying the
// row a thousand times for a thousand elements.
#include "base/cancel.h"
#include "cypher/eval/eval_impl.h"
#include "cypher/eval/messages.h"
#include "cypher/eval/row_access.h"

namespace dadavid::cypher::detail {
namespace {

enum class Outcome : uint8_t { True, False, Null, Other };

Outcome classify(const Value& v) {
  if (v.is_null()) return Outcome::Null;
  if (!v.is_bool()) return Outcome::Other;
  return v.as_bool() ? Outcome::True : Outcome::False;
}

// The loop's running state of a quantifier: whether to stop now, and the
// answer after the last element.
struct QuantifierState {
  QuantifierKind kind;
  bool saw_null = false;
  size_t trues = 0;
  std::optional<bool> decided;  // the answer once it is known early

  void see(Outcome o) {
    if (o == Outcome::Null) saw_null = true;
    bool t = o == Outcome::True;
    switch (kind) {
      case QuantifierKind::All:
        if (o == Outcome::False || o == Outcome::Other) decided = false;
        break;
      case QuantifierKind::Any:
        if (t) decided = true;
        break;
      case QuantifierKind::None:
        if (t) decided = false;
        break;
      case QuantifierKind::Single:
        if (t && ++trues == 2) decided = false;
        break;
    }
  }

  Value result() const {
    if (decided) return Value(*decided);
    switch (kind) {
      case QuantifierKind::All:
      case QuantifierKind::None:
        return saw_null ? Value() : Value(true);
      case QuantifierKind::Any:
        return saw_null ? Value() : Value(false);
      case QuantifierKind::Single:
        if (trues == 1) return saw_null ? Value() : Value(true);
        return saw_null ? Value() : Value(false);
    }
    return Value();
  }
};

}  // namespace

template <class RowT>
EvalResult eval_quantifier(const EvalEnv& env, const RowT& row, const Expr::Quantifier& q) {
  Value list = DADAVID_TRY(eval(env, row, *q.list));
  if (list.is_null()) return Value();
  if (!list.is_array()) return err(std::string(msg::kQuantifierNeedsList));
  QuantifierState state{q.kind, false, 0, std::nullopt};
  if (list.size() == 0) return state.result();
  RowT scope = row;
  CancelStride cancel;
  for (const Value& element : list.as_array()) {
    DADAVID_TRY(cancel.step());
    RowAccess<RowT>::bind(scope, q.variable, element);
    Value v = DADAVID_TRY(eval(env, scope, *q.predicate));
    state.see(classify(v));
    if (state.decided) break;
  }
  return state.result();
}

template <class RowT>
EvalResult eval_list_comprehension(const EvalEnv& env, const RowT& row,
                                   const Expr::ListComprehension& c) {
  Value list = DADAVID_TRY(eval(env, row, *c.list));
  if (list.is_null()) return Value();
  if (!list.is_array()) return err(std::string(msg::kComprehensionNeedsList));
  if (!c.predicate && !c.transform) return list;
  json::Items out;
  out.reserve(list.size());
  RowT scope = row;
  CancelStride cancel;
  for (const Value& element : list.as_array()) {
    DADAVID_TRY(cancel.step());
    RowAccess<RowT>::bind(scope, c.variable, element);
    if (c.predicate) {
      Value keep = DADAVID_TRY(eval(env, scope, *c.predicate));
      if (!keep.is_bool() || !keep.as_bool()) continue;
    }
    if (c.transform)
      out.push_back(DADAVID_TRY(eval(env, scope, *c.transform)));
    else
      out.push_back(element);
  }
  // A filter that kept few elements does not hold on to the room of all.
  if (out.size() * 2 < out.capacity()) out.shrink_to_fit();
  return Value::array(std::move(out));
}

template <class RowT>
EvalResult eval_reduce(const EvalEnv& env, const RowT& row, const Expr::Reduce& r) {
  Value list = DADAVID_TRY(eval(env, row, *r.list));
  if (list.is_null()) return Value();
  if (!list.is_array()) return err(std::string(msg::kReduceNeedsList));
  Value acc = DADAVID_TRY(eval(env, row, *r.initial));
  if (list.size() == 0) return acc;
  RowT scope = row;
  CancelStride cancel;
  for (const Value& element : list.as_array()) {
    DADAVID_TRY(cancel.step());
    // The element is bound last, so it wins when both names are equal.
    RowAccess<RowT>::bind(scope, r.accumulator, std::move(acc));
    RowAccess<RowT>::bind(scope, r.variable, element);
    acc = DADAVID_TRY(eval(env, scope, *r.expression));
  }
  return acc;
}

DADAVID_EVAL_INSTANTIATE(eval_quantifier, Expr::Quantifier)
DADAVID_EVAL_INSTANTIATE(eval_list_comprehension, Expr::ListComprehension)
DADAVID_EVAL_INSTANTIATE(eval_reduce, Expr::Reduce)

}  // namespace dadavid::cypher::detail
