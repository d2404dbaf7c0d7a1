// `ReadSnapshotScope`: installs one open read transaction as this thread's
// snapshot of its environment, so that every `begin_read` on the thread
// borrows it (store/storage.h) instead of beginning a transaction of its
// own. A query reads its scans, records, index entries and property
// columns through it and so sees one committed state from start to end.
//
// The caller keeps the transaction open for the scope's life. Scopes nest:
// an inner one replaces the outer one until it ends. A scope ends on the
// thread that opened it. Threads started meanwhile see no snapshot and
// begin their own transactions (an LMDB transaction serves one thread).
#pragma once

#include "core/lmdb/txn.h"

namespace dadavid::core {

class ReadSnapshotScope {
 public:
  explicit ReadSnapshotScope(const lmdb::Txn& txn);
  ~ReadSnapshotScope();
  ReadSnapshotScope(const ReadSnapshotScope&) = delete;
  ReadSnapshotScope& operator=(const ReadSnapshotScope&) = delete;

 private:
  const lmdb::Txn* outer_;
};

}  // namespace dadavid::core
