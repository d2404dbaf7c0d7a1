// `PropertyColumnsCache`: the per-handle cache of property columns over one
// id space (node ids or edge ids). Writers report changed ids here after
// their commits; readers bring the columns up to date before reading them
// (columns/column_reads.h). Writers take only the short `pending` mutex and
// never the columns' lock, so a write never waits for a build.
//
// Every version of the columns reflects one committed state, the LMDB
// transaction id it was read at (`current_txn`), and every noted change
// carries the id of the transaction that committed it, so that a reader of
// an older state never takes changes it must not see.
//
// Not here: the column set itself (property_columns.h) and the refresh
// protocol that consumes the noted ids (column_reads.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "core/columns/property_columns.h"
#include "core/snapshot/commit_clock.h"

namespace dadavid::core {

class PropertyColumnsCache {
 public:
  enum class Space { Nodes, Edges };

  // `clock`, when given, tells which commits the handle accounts for; a
  // refresh reading a state beyond them builds in full.
  explicit PropertyColumnsCache(Space space, std::shared_ptr<const CommitClock> clock = nullptr);

  // Record changed ids after the commit of transaction `txn`. Ignored while
  // the columns have never been built and no build is running: the first
  // build reads everything, and collecting until then would let a
  // never-read cache grow unbounded.
  void note_changed_ids(const std::vector<uint64_t>& ids, uint64_t txn = 0);
  void note_changed_id(uint64_t id, uint64_t txn = 0);
  // Demands a full rebuild on the next refresh that reads transaction `txn`
  // or a later one (after deletions, or a commit of another process).
  void invalidate_all(uint64_t txn = 0);

  Space space() const { return space_; }

  // What a refresh takes out of `pending`.
  struct TakenChanges {
    std::vector<uint64_t> ids;
    bool invalidate_all = false;
  };

  // The lock over `current`: shared for reading the columns (or for taking
  // a pin on them), exclusive for building or updating them.
  std::shared_mutex& current_lock() const { return current_lock_; }
  // The built columns, or null. Requires `current_lock()` held (shared or
  // exclusive). Copying the pointer pins that version: it stays readable,
  // unchanged, after the lock is released (column_reads.h).
  const std::shared_ptr<PropertyColumns>& current() const { return current_; }
  // The columns to change in place, or null when unbuilt. Requires
  // `current_lock()` held exclusively. A version some reader still pins is
  // copied first, so a pinned version never changes.
  PropertyColumns* current_mut();
  // Installs freshly built columns, read at transaction `txn`. Requires
  // `current_lock()` held exclusively.
  void replace_current(PropertyColumns built, uint64_t txn = 0);
  // The transaction the current columns reflect; with `current_lock()` held.
  uint64_t current_txn() const { return current_txn_; }
  // After an update of the current columns to the state of `txn`; with
  // `current_lock()` held exclusively.
  void set_current_txn(uint64_t txn) { current_txn_ = txn; }
  // Whether the current columns hold the state that transaction `txn`
  // reads: theirs, or one no accounted commit since or before changed.
  // With `current_lock()` held.
  bool current_serves(uint64_t txn) const {
    if (!current_) return false;
    if (current_txn_ == txn) return true;
    return clock_ && views_unchanged_between(*clock_, current_txn_, txn);
  }
  // The newest transaction the handle accounts for; every transaction when
  // the cache has no clock.
  uint64_t accounted_txn() const { return clock_ ? clock_->seen_txn.load() : UINT64_MAX; }

  // True when ids are pending or a rebuild is demanded. Read without the
  // pending lock: every read of a property asks, and the answer is a
  // snapshot either way.
  bool has_pending() const;
  // Takes the pending ids and the rebuild flag. Requires `current_lock()`
  // held exclusively; from here on ids are collected even while the columns
  // are still unbuilt, since the build about to run may miss them.
  TakenChanges take_pending();
  // The same for a refresh to the state of transaction `txn`: nothing is
  // taken, and none is returned, while a noted change is newer than it.
  std::optional<TakenChanges> take_pending_upto(uint64_t txn);
  // After a failed refresh: demand a rebuild and drop the pending ids. When
  // the columns are still unbuilt, collecting stops again.
  void mark_refresh_failed();

  std::atomic<uint64_t>& direct_reads() { return direct_reads_; }
  uint64_t direct_read_count() const { return direct_reads_.load(); }
  // Number of ids waiting for the next refresh; for tests and diagnostics.
  size_t pending_count() const;
  // Full builds of the columns so far, shared or private to one query; for
  // tests, which count them to see that a version serves until a change.
  void count_full_build() { full_builds_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t full_build_count() const { return full_builds_.load(); }

 private:
  const Space space_;
  const std::shared_ptr<const CommitClock> clock_;
  mutable std::shared_mutex current_lock_;
  std::shared_ptr<PropertyColumns> current_;
  uint64_t current_txn_ = 0;  // guarded by `current_lock_`

  mutable std::mutex pending_mutex_;
  std::vector<uint64_t> pending_ids_;
  bool invalidate_all_ = false;
  // The newest committing transaction of the pending changes.
  uint64_t pending_txn_ = 0;
  // Set once a build has started; until then noted ids are not kept.
  bool collecting_ = false;
  // `invalidate_all_ || !pending_ids_.empty()`, republished under
  // `pending_mutex_` by every change of the two.
  std::atomic<bool> has_pending_{false};
  void publish_pending_locked();
  TakenChanges take_locked();

  std::atomic<uint64_t> direct_reads_{0};
  std::atomic<uint64_t> full_builds_{0};
};

}  // namespace dadavid::core
