// The thread's read view: one open transaction that every `begin_read` on
// the thread borrows (store/storage.h) instead of beginning a transaction of
// its own. Two kinds are installed:
//
// - `ReadSnapshotScope`: a read transaction. A query reads its scans,
//   records, index entries and property columns through it and so sees one
//   committed state from start to end.
// - `WriteViewScope`: a write statement's own transaction. Every clause
//   then reads what the clauses before it wrote: labels, index entries,
//   records and adjacency lists as the transaction holds them. The shared
//   in-memory views (the adjacency snapshot and its delta, the matrices,
//   the property columns, the statistics) hold committed states only, so
//   once the transaction has written (`thread_reads_own_writes`) their
//   readers read the store through it instead. Before its first write it
//   reads exactly the last commit, which no other writer can change while
//   it is open: the views made current serve it.
//
// The caller keeps the transaction open for the scope's life. Scopes nest:
// an inner one replaces the outer one until it ends. A scope ends on the
// thread that opened it. Threads started meanwhile see no view and begin
// their own transactions (an LMDB transaction serves one thread).
#pragma once

#include "core/lmdb/txn.h"

namespace dadavid::core {

class ReadSnapshotScope {
 public:
  explicit ReadSnapshotScope(const lmdb::Txn& txn);
  ~ReadSnapshotScope();
  ReadSnapshotScope(const ReadSnapshotScope&) = delete;
  ReadSnapshotScope& operator=(const ReadSnapshotScope&) = delete;

 protected:
  ReadSnapshotScope(const lmdb::Txn& txn, bool writes);

 private:
  const lmdb::Txn* outer_txn_;
  bool outer_writes_;
};

// `write_txn` is the owner, not a borrowed view of it: whether it has
// written is read from it.
class WriteViewScope : public ReadSnapshotScope {
 public:
  explicit WriteViewScope(const lmdb::Txn& write_txn) : ReadSnapshotScope(write_txn, true) {}
};

}  // namespace dadavid::core
