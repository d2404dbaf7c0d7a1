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
//
// Most commits change nothing a view holds (an embedding, a text index, an
// index definition): a view read at one transaction then serves every
// later state up to the next commit that does. `changed_txn` is the newest
// such commit accounted for, so that a view is not rebuilt for a state it
// already reflects.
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
  // The newest accounted transaction that may have changed what the views
  // hold: an own commit that published changes, or any commit of another
  // process. Raised before `seen_txn` passes it.
  std::atomic<uint64_t> changed_txn{0};
};

// Whether the views' contents are the same at transactions `a` and `b`:
// both are accounted for and no commit between them changed anything.
// `seen_txn` is read first, so every change up to it is visible in
// `changed_txn`; a change after it only makes the answer more cautious.
inline bool views_unchanged_between(const CommitClock& c, uint64_t a, uint64_t b) {
  if (a == b) return true;
  const uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
  if (hi > c.seen_txn.load()) return false;
  return c.changed_txn.load() <= lo;
}

}  // namespace dadavid::core
