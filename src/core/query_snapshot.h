// `QuerySnapshot`: the one committed state a read-only query reads from its
// first step to its last. It holds one LMDB read transaction, installed as
// the thread's read snapshot (store/read_snapshot.h), so that every
// `begin_read` of the query's services (label and type scans, record and
// label reads, index lookups, property reads from the records) borrows it
// instead of beginning a transaction of its own; and it opens the column pin
// scope (columns/column_reads.h), whose pins are the property-column
// versions of exactly that state. A node listed by one step is therefore
// found by every later one, whatever other threads or processes commit
// meanwhile.
//
// Opening it accounts for every commit up to its state (commit_sync.h), so
// no view of the handle is trusted for a state it does not reflect.
//
// What it does not cover: builds whose result outlives the query (the
// adjacency snapshot and matrices, statistics, the vector index) read in
// transactions of their own (`begin_own_read`) and reflect the newest
// state; work handed to other threads must pass them `txn()` explicitly
// (an LMDB transaction serves one thread at a time) or reads the newest
// state. It lives on the stack of the thread that runs the query and ends
// there, after every read of the query.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/columns/column_reads.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/lmdb/txn.h"
#include "core/store/read_snapshot.h"

namespace dadavid::core {

class QuerySnapshot {
 public:
  // Begins the read transaction, or joins the view this thread has
  // installed already for the same database (a query run inside another's
  // evaluation reads the outer one's state; inside a write statement, what
  // the statement has written, with the statement's view left in place).
  static CoreResult<std::unique_ptr<QuerySnapshot>> open(const GraphHandle& h);
  QuerySnapshot(const QuerySnapshot&) = delete;
  QuerySnapshot& operator=(const QuerySnapshot&) = delete;

  const lmdb::Txn& txn() const { return txn_; }
  // The id of the committed transaction whose state the query reads.
  uint64_t txn_id() const { return txn_.id(); }

 private:
  explicit QuerySnapshot(lmdb::Txn txn, bool joins_write) : txn_(std::move(txn)) {
    if (joins_write) return;
    reads_.emplace(txn_);
    pins_.emplace();
  }

  lmdb::Txn txn_;  // first: it outlives the scopes below
  std::optional<ReadSnapshotScope> reads_;
  std::optional<ColumnPinScope> pins_;
};

}  // namespace dadavid::core
