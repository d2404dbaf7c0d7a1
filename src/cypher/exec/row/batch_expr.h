// One expression evaluated for every row of a batch, for the operators that
// read an expression per row (grouping keys, aggregate arguments, sort
// keys): a property read of a node is gathered for the whole batch when the
// gather can serve it (batch_property.h), anything else is evaluated row by
// row. Both give the same values; only an evaluation reports errors.
#pragma once

#include <optional>
#include <vector>

#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/batch_property.h"

namespace dadavid::cypher {

class BatchExpr {
 public:
  explicit BatchExpr(const Expr& e) : expr_(&e), read_(property_read(e)) {}

  // Called once per batch, before `value` is asked for its rows.
  void start(const EvalEnv& env, const RowBatch& batch) {
    gathered_.reset();
    if (read_) gathered_ = gather_batch_property(env, batch, *read_);
  }
  // The value of row `r` of the batch given to `start`.
  EvalResult value(const EvalEnv& env, const RowBatch& batch, size_t r) const {
    if (gathered_) return (*gathered_)[r];
    return eval_expr_row(env, batch[r], *expr_);
  }
  const Expr& expr() const noexcept { return *expr_; }

 private:
  const Expr* expr_;
  const Expr::Prop* read_;
  std::optional<std::vector<Value>> gathered_;
};

}  // namespace dadavid::cypher
