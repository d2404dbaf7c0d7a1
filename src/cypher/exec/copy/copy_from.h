// COPY <target> FROM '<path>' [WITH {...}]: one file of nodes or of
// relationships (CSV, JSON Lines, Parquet) loaded in one write transaction.
// The file is read whole and classified first (no lock is held meanwhile),
// then every row becomes one node or one relationship under the writer
// lock; the first failure aborts the transaction, so either every row is
// stored or none is.
//
// A null cell or member is no property, on every path in: the store holds
// no null-valued property a file gave it (an export writes a missing
// property as a null cell, and a null property is no property to a query
// either). A null `_labels`, `_label`, `_type`, `_etype` or `_id` is
// likewise absent: a row whose `_labels` cell is empty gets the target
// label.
//
// The statement dispatcher calls it with a fresh map and rebuilds the CSR
// snapshot after it; an import of an exported database passes one map to
// all its COPY lines, so relationship files can name the exported node ids,
// and rebuilds at its end. A load starts no background rebuild of its own:
// the caller's rebuild must follow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "core/store/graph_write_txn.h"
#include "cypher/exec/copy/copy_id_map.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct CopyOutcome {
  uint64_t count = 0;  // nodes or relationships created
  bool is_relationships = false;
};

// Who runs the COPY. IMPORT DATABASE loads files that an export wrote,
// with every relationship's endpoints among the nodes its earlier lines
// loaded, so it is stricter than a COPY statement: a relationship endpoint
// that `ids` does not hold is an error naming the id (a COPY statement uses
// it as a node id of this database).
enum class CopyCaller { Statement, Import };

class CopySource;
struct CopyInput;

// One COPY made ready to store, in two steps so that an import can store
// several files in one transaction of its own: `prepare` reads the options,
// opens the file and reads its first rows, which decide the kind (no lock
// is held and nothing is written); `store` writes every row into the
// caller's open write transaction, which the caller commits, or aborts on
// a failure. Both poll the cancellation hook (base/cancel.h) between
// chunks of rows and fail with its message when asked to stop.
class CopyLoad {
 public:
  // `opened`: the caller's descriptor of the statement's file, or -1 to
  // open its path (base/open_input.h).
  static Result<CopyLoad, std::string> prepare(const core::GraphHandle& graph,
                                               const Statement::Copy& statement,
                                               const Value& params, int opened = -1);
  CopyLoad(CopyLoad&&) noexcept;
  ~CopyLoad();

  // A file without rows stores nothing: its outcome needs no transaction.
  bool has_rows() const;
  CopyOutcome empty_outcome() const;
  // The rows into `w`; messages as `execute_copy_from` gives them.
  Result<CopyOutcome, std::string> store(core::GraphWriteTxn& w, CopyIdMap& ids, CopyCaller caller);

 private:
  CopyLoad(const Statement::Copy& statement, std::unique_ptr<CopySource> source,
           std::unique_ptr<CopyInput> chunk);
  const Statement::Copy* statement_;
  std::unique_ptr<CopySource> source_;
  std::unique_ptr<CopyInput> chunk_;
  bool relationships_ = false;
};

// The outcome, or the failure as a plain message (not yet a query error).
Result<CopyOutcome, std::string> execute_copy_from(const core::GraphHandle& graph,
                                                   const Statement::Copy& statement,
                                                   const Value& params, CopyIdMap& ids,
                                                   CopyCaller caller = CopyCaller::Statement);

// "target", "kind", "count".
std::vector<std::string> copy_result_columns();
// [target, "nodes" or "relationships", count].
std::vector<Value> copy_result_row(const std::string& target, const CopyOutcome& outcome);

}  // namespace dadavid::cypher
