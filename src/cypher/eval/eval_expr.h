// The expression evaluator: one syntax tree, one row, one value.
//
// Two instances of one definition: over a `Row` (slots through a shared
// schema plus extra named entries) and over name-keyed `Bindings` (the write
// path and procedures). They differ only in how a variable is looked up;
// every result and message is the same.
//
// The evaluator keeps no state between calls. It reads the thread's
// evaluation context (eval_context.h) for entity reads, never changes the
// row, and returns the first failure in evaluation order as a message.
//
// Not here: the binary operators (binary_ops.h), the built-in functions
// (functions/registry.h), pattern comprehensions (pattern_hook.h), which the
// evaluator hands over to.
#pragma once

#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/value/row.h"

namespace dadavid::core {
struct GraphHandle;
}

namespace dadavid::cypher {

EvalResult eval_expr_row(const EvalEnv& env, const Row& row, const Expr& e);
EvalResult eval_expr_bindings(const EvalEnv& env, const Bindings& bindings, const Expr& e);

// The same with the handle and the parameters spelled out.
inline EvalResult eval_expr_row(const core::GraphHandle& graph, const Row& row, const Expr& e,
                                const Value& params) {
  return eval_expr_row(EvalEnv{&graph, params}, row, e);
}
inline EvalResult eval_expr_bindings(const core::GraphHandle& graph, const Bindings& bindings,
                                     const Expr& e, const Value& params) {
  return eval_expr_bindings(EvalEnv{&graph, params}, bindings, e);
}

}  // namespace dadavid::cypher
