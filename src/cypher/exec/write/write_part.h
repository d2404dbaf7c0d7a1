// The write clauses of a general query inside the row pipeline. The
// pipeline's WritePart operator gathers every input row of a clause and
// hands them to the open write of the statement (`OpenWrite`, pull_context.h);
// `TxnWrite` is that open write over the statement's `GraphWriteTxn`, and
// `run_write_part` applies the clause:
// - CREATE, row by row: the patterns in order, each seeing the variables the
//   earlier ones bound; the new variables join the row.
// - MERGE, row by row: each merge of the clause turns every current row into
//   one row per occurrence (matched or created), in order.
// - SET and REMOVE, row by row: rows pass on unchanged; later operators read
//   the changes by id through the write overlay.
// - DELETE, all rows at once (relationships, then nodes); rows pass on
//   unchanged, still holding the deleted ids.
// The first failure ends the call; what was written stays in the open
// transaction, which the statement's scope aborts.
#pragma once

#include <string>

#include "base/result.h"
#include "core/store/graph_write_txn.h"
#include "cypher/exec/row/pull_context.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

Result<RowBatch, std::string> run_write_part(core::GraphWriteTxn& w, RowBatch rows,
                                             const Clause& clause, const Value& params);

// The statement's open write transaction as the pipeline sees it. Lives no
// longer than the transaction it refers to.
class TxnWrite final : public OpenWrite {
 public:
  explicit TxnWrite(core::GraphWriteTxn& w) : w_(w) {}
  BatchResult run_write_part(RowBatch rows, const Clause& part, const Value& params) override {
    return cypher::run_write_part(w_, std::move(rows), part, params);
  }

 private:
  core::GraphWriteTxn& w_;
};

}  // namespace dadavid::cypher
