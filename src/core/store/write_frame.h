// The frame of a self-contained write: take the handle's writer lock, begin
// one write transaction, run the body, commit on success or abort on any
// error, release the lock on every path. The transaction is the handle's
// own write (commit_sync.h): commits of other processes before it are
// accounted for before the body reads, and the views account for it once
// `after_commit` (the publication of its changes) has run. A stop asked for
// up to the commit aborts the write (base/commit_point.h).
#pragma once

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "base/commit_point.h"
#include "core/commit_sync.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/lmdb/txn.h"

namespace dadavid::core {

template <class F, class P>
auto run_write(const GraphHandle& h, F&& body, P&& after_commit)
    -> std::invoke_result_t<F, lmdb::Txn&> {
  std::lock_guard lock(*h.write_lock);
  lmdb::Txn txn = DADAVID_TRY(begin_write(*h.storage));
  OwnWrite own(h, txn);
  auto result = body(txn);
  if (!result.ok()) return result;  // the transaction aborts as it goes out of scope
  if (stop_before_commit()) return err(CoreError::invalid_argument(std::string(kCancelledMessage)));
  DADAVID_TRY(txn.commit());
  after_commit();
  own.committed(txn);
  return result;
}

template <class F>
auto run_write(const GraphHandle& h, F&& body) -> std::invoke_result_t<F, lmdb::Txn&> {
  return run_write(h, std::forward<F>(body), [] {});
}

}  // namespace dadavid::core
