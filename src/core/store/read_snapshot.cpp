// The thread's installed read view.
#include "core/store/read_snapshot.h"

#include "core/store/storage.h"

namespace dadavid::core {

namespace {

struct InstalledView {
  const lmdb::Txn* txn = nullptr;
  bool writes = false;  // a write statement's own transaction
};

// Each thread gets its own view, starting with no transaction, so a thread that opened no scope
// finds nothing installed.
InstalledView& installed() {
  thread_local InstalledView view;
  return view;
}

// The installed view when it reads `env` and is still open.
const InstalledView* view_of(const lmdb::Env& env) {
  const InstalledView& v = installed();
  // The null test must come first, as the other two dereference the transaction. Environments are
  // compared by address, so a view of one store is never handed to a read of another.
  if (v.txn == nullptr || !v.txn->active() || v.txn->env().get() != &env) return nullptr;
  return &v;
}

}  // namespace

ReadSnapshotScope::ReadSnapshotScope(const lmdb::Txn& txn) : ReadSnapshotScope(txn, false) {}

// The initialisers save the outer view before the body replaces it. The destructor puts it back,
// so nested scopes must end in reverse order of opening.
ReadSnapshotScope::ReadSnapshotScope(const lmdb::Txn& txn, bool writes)
    : outer_txn_(installed().txn), outer_writes_(installed().writes) {
  installed() = {&txn, writes};
}

ReadSnapshotScope::~ReadSnapshotScope() {
  installed() = {outer_txn_, outer_writes_};
}

const lmdb::Txn* thread_read_view(const lmdb::Env& env) {
  const InstalledView* v = view_of(env);
  return v ? v->txn : nullptr;
}

const lmdb::Txn* thread_read_snapshot(const lmdb::Env& env) {
  const InstalledView* v = view_of(env);
  // For one environment at most one of this and `thread_write_view` is non-null;
  // `thread_read_view` returns whichever kind is installed.
  return v && !v->writes ? v->txn : nullptr;
}

const lmdb::Txn* thread_write_view(const lmdb::Env& env) {
  const InstalledView* v = view_of(env);
  return v && v->writes ? v->txn : nullptr;
}

bool thread_reads_own_writes(const lmdb::Env& env) {
  const lmdb::Txn* w = thread_write_view(env);
  return w && w->wrote();
}

}  // namespace dadavid::core
