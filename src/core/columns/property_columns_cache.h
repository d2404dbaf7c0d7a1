// `PropertyColumnsCache`: the per-handle cache of property columns over one
// id space (node ids or edge ids). Writers report changed ids here after
// their commits; readers bring the columns up to date before reading them
// (columns/column_reads.h). Writers take only the short `pending` mutex and
// never the columns' lock, so a write never waits for a build.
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

namespace dadavid::core {

class PropertyColumnsCache {
 public:
  enum class Space { Nodes, Edges };

  explicit PropertyColumnsCache(Space space);

  // Record changed ids after a commit. Ignored while the columns have never
  // been built and no build is running: the first build reads everything,
  // and collecting until then would let a never-read cache grow unbounded.
  void note_changed_ids(const std::vector<uint64_t>& ids);
  void note_changed_id(uint64_t id);
  // Demands a full rebuild on the next refresh (after deletions).
  void invalidate_all();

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
  // Installs freshly built columns. Requires `current_lock()` held
  // exclusively.
  void replace_current(PropertyColumns built);

  // True when ids are pending or a rebuild is demanded. Read without the
  // pending lock: every read of a property asks, and the answer is a
  // snapshot either way.
  bool has_pending() const;
  // Takes the pending ids and the rebuild flag. Requires `current_lock()`
  // held exclusively; from here on ids are collected even while the columns
  // are still unbuilt, since the build about to run may miss them.
  TakenChanges take_pending();
  // After a failed refresh: demand a rebuild and drop the pending ids. When
  // the columns are still unbuilt, collecting stops again.
  void mark_refresh_failed();

  std::atomic<uint64_t>& direct_reads() { return direct_reads_; }
  uint64_t direct_read_count() const { return direct_reads_.load(); }
  // Number of ids waiting for the next refresh; for tests and diagnostics.
  size_t pending_count() const;

 private:
  const Space space_;
  mutable std::shared_mutex current_lock_;
  std::shared_ptr<PropertyColumns> current_;

  mutable std::mutex pending_mutex_;
  std::vector<uint64_t> pending_ids_;
  bool invalidate_all_ = false;
  // Set once a build has started; until then noted ids are not kept.
  bool collecting_ = false;
  // `invalidate_all_ || !pending_ids_.empty()`, republished under
  // `pending_mutex_` by every change of the two.
  std::atomic<bool> has_pending_{false};
  void publish_pending_locked();

  std::atomic<uint64_t> direct_reads_{0};
};

}  // namespace dadavid::core
