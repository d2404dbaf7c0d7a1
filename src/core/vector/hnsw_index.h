// An approximate nearest-neighbour index over encoded vectors: a
// hierarchical navigable small-world graph. Keys are node ids, one vector
// per key. Removal marks the entry dead: it stays in the graph as a
// waypoint and never comes out of a search; when the dead outnumber the
// living, the graph is rebuilt from the living entries.
//
// Not thread-safe for writes: the caller serialises `add`, `add_batch`,
// `remove` and `reserve` against everything else (a read-write lock);
// searches may run at the same time as each other. `add_batch` spreads its
// own insertions over threads, each node's link lists under that node's
// spin lock and the entry point under one lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/vector/vector_codec.h"

namespace dadavid::core::vec {

struct HnswOptions {
  size_t dims = 0;
  Element element = Element::F32;
  Space space = Space::Cosine;
  size_t m = 16;                 // links per node above the base layer; twice that in it
  size_t ef_construction = 200;  // candidate list while inserting
  // Smallest candidate list while searching; 0 grows it with the index
  // (64 + 6 sqrt(size)), which keeps recall@10 near 0.95 even on data as
  // hard as random Gaussian vectors of 128 dimensions.
  size_t ef_search = 0;
  uint64_t seed = 100;
};

using KeyDistance = std::pair<uint64_t, float>;
// Whether a key may be returned; runs inside the search.
using KeyFilter = std::function<bool(uint64_t)>;

class HnswIndex {
 public:
  explicit HnswIndex(HnswOptions opts);

  size_t dims() const { return codec_.dims(); }
  size_t size() const { return live_; }
  size_t capacity() const { return capacity_; }
  bool contains(uint64_t key) const { return slot_of_.count(key) != 0; }
  // Bytes of element storage per vector.
  size_t bytes_per_vector() const { return codec_.stride(); }

  Result<void, std::string> reserve(size_t n);
  // `key` must not be present (remove it first to replace its vector).
  Result<void, std::string> add(uint64_t key, std::span<const float> v);
  // Adds `keys.size()` vectors, `rows` holding them back to back (dims()
  // floats each), on up to `threads` threads. The keys must be distinct and
  // absent. Levels are drawn in key order as one `add` after another would
  // draw them; the links depend on how the threads interleave, the recall
  // does not. On failure (out of memory, or a stop asked of the calling
  // thread: base/cancel.h) none of the keys is present.
  Result<void, std::string> add_batch(std::span<const uint64_t> keys, std::span<const float> rows,
                                      size_t threads);
  void remove(uint64_t key);
  // Up to `count` live keys in ascending distance; with a filter, only keys
  // it accepts.
  Result<std::vector<KeyDistance>, std::string> search(std::span<const float> query, size_t count,
                                                       const KeyFilter* filter = nullptr) const;

  // Makes the calling thread's search scratch (base/thread_storage.h).
  static void prepare_thread_scratch() { (void)scratch(); }

 private:
  using Slot = uint32_t;
  struct Near {
    float dist;
    Slot slot;
  };
  // The locks of a build on several threads; absent when one thread builds.
  struct BuildLocks;
  struct Scratch;
  static Scratch& scratch();

  // A slot's block, 64-byte aligned: its encoded vector first, so that a
  // distance reads whole cache lines, then the word of its lock during a
  // threaded build, on the cache line of its base-layer links that follow
  // (count, 2m ids, then the distance to each, kept for pruning).
  struct alignas(64) Line {
    unsigned char bytes[64];
  };
  size_t vec_bytes() const { return (codec_.stride() + 3) & ~size_t{3}; }
  size_t links_words(int level) const { return 1 + 2 * max_links(level); }
  size_t block_lines() const {
    return (vec_bytes() + (1 + links_words(0)) * sizeof(uint32_t) + sizeof(Line) - 1) /
           sizeof(Line);
  }
  unsigned char* block(Slot s) { return blocks_[size_t{s} * block_lines()].bytes; }
  const unsigned char* block(Slot s) const { return blocks_[size_t{s} * block_lines()].bytes; }
  const unsigned char* vec(Slot s) const { return block(s); }
  Slot append_slot(uint64_t key, int level);
  float dist_to(const unsigned char* q, Slot s) const { return codec_.distance(q, vec(s)); }
  void prefetch_vec(Slot s) const;
  // The lock of a slot's links at every level while threads build; null
  // when one thread does.
  uint32_t* lock_word(Slot s, BuildLocks* locks) const;
  // A link list: its count, `max_links(level)` ids, then as many distances
  // (as bits) from the slot to each linked one.
  uint32_t* links(Slot s, int level);
  const uint32_t* links(Slot s, int level) const;
  // The links of `s` at `level` to read: the graph itself, or during a
  // threaded build a copy of the count and ids taken under the slot's lock
  // into `buf` (room for the base layer's).
  const uint32_t* read_links(Slot s, int level, BuildLocks* locks, uint32_t* buf) const;
  size_t max_links(int level) const { return level == 0 ? 2 * opts_.m : opts_.m; }
  int random_level();

  Slot greedy(const unsigned char* q, Slot from, int top, int bottom,
              BuildLocks* locks = nullptr) const;
  // The `ef` nearest slots found from `entry` at `level`, nearest first;
  // only slots `accept` admits enter the result, all are walked through.
  template <class Accept>
  void search_layer(const unsigned char* q, Slot entry, size_t ef, int level, Accept&& accept,
                    std::vector<Near>& out, BuildLocks* locks = nullptr) const;
  // The first `m` of `nearest_first` that are nearer to the slot than to
  // any one chosen before them.
  void select_neighbours(const std::vector<Near>& nearest_first, size_t m,
                         std::vector<Near>& chosen) const;
  void connect(Slot s, const std::vector<Near>& neighbours, int level, BuildLocks* locks);
  // Appends `to` at distance `dist` to the links `l` of `from` at `level`,
  // keeping the most diverse when they are full.
  void add_link(uint32_t* l, int level, Slot to, float dist) const;
  void insert_slot(Slot s, BuildLocks* locks = nullptr);
  enum class InsertEnd : uint8_t { Done, OutOfMemory, Stopped };
  // Inserts the appended slots from `first` on, on up to `threads` threads,
  // until memory runs out or the calling thread is asked to stop.
  InsertEnd insert_slots(Slot first, size_t threads);
  void rebuild_without_dead();

  HnswOptions opts_;
  Codec codec_;
  std::vector<Line> blocks_;
  std::vector<uint64_t> keys_;
  std::vector<uint8_t> dead_;
  std::vector<uint8_t> levels_;
  std::vector<std::vector<uint32_t>> upper_;    // per slot: levels 1.. of link lists
  std::unordered_map<uint64_t, Slot> slot_of_;  // live keys
  size_t live_ = 0;
  size_t dead_count_ = 0;
  size_t capacity_ = 0;
  bool has_entry_ = false;
  Slot entry_ = 0;
  int max_level_ = 0;
  std::mt19937_64 rng_;
};

}  // namespace dadavid::core::vec
