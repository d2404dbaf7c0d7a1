// The frame of every write method: the handle's writer lock around one write
// transaction, and after a successful commit, still under the lock, the
// publication of what changed to the handle's in-memory views.
//
// Every writer outside a statement (the Python methods, bulk loads) uses it;
// it knows nothing of the interpreter lock, so a caller that releases that
// lock first never holds the writer lock while waiting for it.
#pragma once

#include "core/graph_handle.h"
#include "core/snapshot/publish.h"
#include "core/store/write_delta.h"
#include "core/store/write_frame.h"

namespace dadavid::core {

// What a write body reports for publication: its delta and the number of
// changed items.
struct WriteRecord {
  WriteDelta delta;
  uint64_t changes = 0;
};

// `body` (lmdb::Txn&, WriteRecord&) returns a `CoreResult<T>`. Nothing is
// published when the body or the commit fails.
template <class F>
auto run_published_write(const GraphHandle& h, F&& body) {
  WriteRecord record;
  return run_write(
      h, [&](lmdb::Txn& txn) { return body(txn, record); },
      [&] { publish_write(h, record.delta, record.changes); });
}

}  // namespace dadavid::core
