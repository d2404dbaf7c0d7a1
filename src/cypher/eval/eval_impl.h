// The evaluator's internal entry points, each a template over the row kind
// with one instance for `Row` and one for `Bindings`, defined and
// instantiated in the .cpp files named beside them. Only the evaluator's own
// files include this header.
#pragma once

#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::detail {

// eval_expr.cpp
template <class RowT>
EvalResult eval(const EvalEnv& env, const RowT& row, const Expr& e);

// eval_variables.cpp; `e` is a Prop or a HasLabel expression.
template <class RowT>
EvalResult eval_prop(const EvalEnv& env, const RowT& row, const Expr& e);
template <class RowT>
EvalResult eval_has_label(const EvalEnv& env, const RowT& row, const Expr& e);

// eval_loops.cpp
template <class RowT>
EvalResult eval_quantifier(const EvalEnv& env, const RowT& row, const Expr::Quantifier& q);
template <class RowT>
EvalResult eval_list_comprehension(const EvalEnv& env, const RowT& row,
                                   const Expr::ListComprehension& c);
template <class RowT>
EvalResult eval_reduce(const EvalEnv& env, const RowT& row, const Expr::Reduce& r);

// binary_ops.cpp
template <class RowT>
EvalResult eval_binary_op(const EvalEnv& env, const RowT& row, const Expr::BinaryOp& b);

// functions/registry.cpp; `call` is a FunctionCall expression.
template <class RowT>
EvalResult call_builtin(const EvalEnv& env, const RowT& row, const Expr& call);

// Instantiates one of the templates above for both row kinds.
#define DADAVID_EVAL_INSTANTIATE(fn, node)                              \
  template EvalResult fn<Row>(const EvalEnv&, const Row&, const node&); \
  template EvalResult fn<Bindings>(const EvalEnv&, const Bindings&, const node&);

}  // namespace dadavid::cypher::detail
