// `CommitClock`: which committed transactions of the database an open
// handle's in-memory views account for. LMDB numbers every commit, by any
// process; the handle knows its own commits and learns of the others'
// through the environment's last transaction id, read at the start of each
// call, each write transaction and each query snapshot (commit_sync.h).
//
// `seen_txn` only grows. Everything committed up to it is either published
// to the views by this handle (its own writes) or made stale in them (a
// commit of another process, whose changes are unknown). Shared by the
// snapshot state and the property-column caches, which tag their versions
// with the transaction they reflect.
#pragma once

#include <atomic>
#include <cstdint>

namespace dadavid::core {

struct CommitClock {
  // Newest transaction id the views account for.
  std::atomic<uint64_t> seen_txn{0};
  // The id of this handle's write transaction from its begin until its
  // publication ends (committed or not); 0 when none is open. Writers are
  // serialized by the writer lock, so there is at most one.
  std::atomic<uint64_t> own_txn{0};
};

}  // namespace dadavid::core
