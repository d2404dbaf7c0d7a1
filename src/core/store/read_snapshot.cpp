// The thread's installed read snapshot.
#include "core/store/read_snapshot.h"

#include "core/store/storage.h"

namespace dadavid::core {

namespace {

const lmdb::Txn*& installed() {
  thread_local const lmdb::Txn* txn = nullptr;
  return txn;
}

}  // namespace

ReadSnapshotScope::ReadSnapshotScope(const lmdb::Txn& txn) : outer_(installed()) {
  installed() = &txn;
}

ReadSnapshotScope::~ReadSnapshotScope() {
  installed() = outer_;
}

const lmdb::Txn* thread_read_snapshot(const lmdb::Env& env) {
  const lmdb::Txn* txn = installed();
  if (txn == nullptr || !txn->active() || txn->env().get() != &env) return nullptr;
  return txn;
}

}  // namespace dadavid::core
