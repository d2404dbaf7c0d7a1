// Puts of one batch of inserts, made in the order LMDB handles fastest, with
// the counters and counts of the batch kept in memory until its end.
//
// A batch (add_nodes, add_edges) runs many inserts in one write transaction
// in which nothing else writes. Its new ids only grow, so their records go
// to the end of their database; entries that no check of the batch reads
// back can wait and be put in key order at the end; and the id counter and
// the per-label or per-type counts are read once, kept here and written
// once. What is stored is exactly what the inserts one by one would store.
// A failure anywhere fails the batch, whose transaction the caller aborts,
// so nothing of it stays.
//
// Not for use across transactions or beside other writers of the same
// databases and keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/storage.h"

namespace dadavid::core {

// The refusal of an MDB_APPEND or MDB_APPENDDUP put whose item does not
// sort last: nothing was put.
bool is_key_exists(const lmdb::LmdbError& e);

// A stop between the items of a batch (inserts, the puts at its end): a
// poll of the cancellation hook every `kItemsPerPoll` items. A stop fails
// the batch with the cancelled message, and the caller's abort leaves
// nothing of it.
class BatchStop {
 public:
  static constexpr uint32_t kItemsPerPoll = 1024;
  CoreResult<void> step() {
    if (++items_ % kItemsPerPoll != 0) return {};
    return now();
  }
  static CoreResult<void> now() {
    if (cancel_requested()) return err(CoreError::invalid_argument(std::string(kCancelledMessage)));
    return {};
  }

 private:
  uint32_t items_ = 0;
};

// Puts keys that only grow through one cursor with MDB_APPEND (MDB_APPENDDUP
// for the duplicates of one key in a sorted-duplicate database), which
// skips the search for the place. A key that does not sort last (the
// database holds a greater one) is put the ordinary way, and so is every
// later one.
class AppendCursor {
 public:
  static CoreResult<AppendCursor> open(const lmdb::Txn& txn, lmdb::Dbi db, bool dup_sort = false);
  CoreResult<void> put(std::string_view key, std::string_view value);

  // One put through `cur` that is expected to go last: appended, or put the
  // ordinary way when it does not sort last after all.
  static CoreResult<void> put_at_end(lmdb::Cursor& cur, std::string_view key,
                                     std::string_view value);
  // One put with MDB_APPEND or MDB_APPENDDUP: whether it was taken, false
  // when the item does not sort last.
  static CoreResult<bool> try_append(lmdb::Cursor& cur, std::string_view key,
                                     std::string_view value, unsigned flags);

 private:
  lmdb::Cursor cur_;
  unsigned flags_ = 0;
};

// Keys with empty values collected during a batch and put at its end in
// (nearly) ascending order through one cursor: neighbouring keys land on
// the same pages, which costs a fraction of scattered puts. Only for
// entries that nothing reads before the batch ends.
class SortedKeys {
 public:
  // Append a key's bytes to `bytes()`, then end it with `end_key(start)`,
  // `start` being bytes().size() before the first append.
  std::string& bytes() noexcept { return bytes_; }
  void end_key(size_t start);
  size_t size() const noexcept { return keys_.size(); }
  // Puts every key and empties the list.
  CoreResult<void> put_all(const lmdb::Txn& txn, lmdb::Dbi db);

 private:
  struct Key {
    // The key's first 24 bytes, big-endian, zero-padded: the sort compares
    // these, never reaching into `bytes_`.
    uint64_t head[3];
    uint32_t offset, length;
  };
  std::string bytes_;
  std::vector<Key> keys_;
};

// An id counter of `meta` ("next_node_id", "next_edge_id") for the batch:
// read at the first allocation, with the check `allocate_id` makes, and
// written back by `flush`.
class BatchCounter {
 public:
  explicit BatchCounter(std::string_view key) : key_(key) {}
  CoreResult<uint64_t> allocate(const GraphStorage& s, const lmdb::Txn& txn);
  CoreResult<void> flush(const GraphStorage& s, lmdb::Txn& txn);

 private:
  std::string_view key_;
  bool loaded_ = false;
  uint64_t next_ = 0;
};

// Per-label or per-type counts for the batch: each read at its first
// change, with the check the count functions make, changed in memory with
// their clamping, and written back by `flush`.
class BatchCounts {
 public:
  // `key_of(id)` gives the count key of an id.
  using KeyOf = std::string (*)(uint32_t);
  explicit BatchCounts(KeyOf key_of) : key_of_(key_of) {}
  CoreResult<void> add(const GraphStorage& s, const lmdb::Txn& txn, uint32_t id, int64_t delta);
  CoreResult<void> flush(const GraphStorage& s, lmdb::Txn& txn);

 private:
  KeyOf key_of_;
  std::vector<std::pair<uint32_t, uint64_t>> counts_;  // in order of first change
  std::unordered_map<uint32_t, size_t> where_;
  // Most rows of a batch are of the label or type of the row before.
  size_t last_ = SIZE_MAX;
};

}  // namespace dadavid::core
