// Opening a query's snapshot.
#include "core/query_snapshot.h"

#include "core/commit_sync.h"

namespace dadavid::core {

CoreResult<std::unique_ptr<QuerySnapshot>> QuerySnapshot::open(const GraphHandle& h) {
  lmdb::Txn txn;
  if (const lmdb::Txn* outer = thread_read_snapshot(*h.storage->env)) {
    txn = lmdb::Txn::borrow(*outer);
  } else {
    txn = DADAVID_TRY(begin_own_read(*h.storage));
  }
  account_commits(h, txn.id());
  return std::unique_ptr<QuerySnapshot>(new QuerySnapshot(std::move(txn)));
}

}  // namespace dadavid::core
