// The frame of a self-contained write: take the handle's writer lock, begin
// one write transaction, run the body, commit on success or abort on any
// error, release the lock on every path.
#pragma once

#include <mutex>
#include <type_traits>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/lmdb/txn.h"

namespace dadavid::core {

template <class F>
auto run_write(const GraphHandle& h, F&& body) -> std::invoke_result_t<F, lmdb::Txn&> {
  std::lock_guard lock(*h.write_lock);
  lmdb::Txn txn = DADAVID_TRY(begin_write(*h.storage));
  auto result = body(txn);
  if (!result.ok()) return result;  // the transaction aborts as it goes out of scope
  DADAVID_TRY(txn.commit());
  return result;
}

}  // namespace dadavid::core
