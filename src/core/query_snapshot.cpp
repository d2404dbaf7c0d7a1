// Opening a query's snapshot.
#include "core/query_snapshot.h"

#include "core/commit_sync.h"

namespace dadavid::core {

CoreResult<std::unique_ptr<QuerySnapshot>> QuerySnapshot::open(const GraphHandle& h) {
  // A write statement's view stays the thread's: whether it has written
  // is read from its owner, and its state is no commit to account for (the
  // commits before it were accounted for when it began).
  if (const lmdb::Txn* write = thread_write_view(*h.storage->env))
    return std::unique_ptr<QuerySnapshot>(new QuerySnapshot(lmdb::Txn::borrow(*write), true));
  lmdb::Txn txn;
  if (const lmdb::Txn* outer = thread_read_snapshot(*h.storage->env)) {
    txn = lmdb::Txn::borrow(*outer);
  } else {
    txn = DADAVID_TRY(begin_own_read(*h.storage));
  }
  account_commits(h, txn.id());
  return std::unique_ptr<QuerySnapshot>(new QuerySnapshot(std::move(txn), false));
}

}  // namespace dadavid::core
