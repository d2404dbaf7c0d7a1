// The navigable small-world graph: layered insertion with the neighbour
// selection heuristic, greedy descent and the bounded best-first search of
// one layer, and the bulk insertion that runs it on several threads.
#include "core/vector/hnsw_index.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "base/cancel.h"
#include "base/test_point.h"
#include "core/threads/worker_pool.h"

#include "base/grow.h"

namespace dadavid::core::vec {

namespace {

constexpr int kMaxLevel = 16;
// Below this many insertions per thread, handing work to other threads
// costs more than it saves.
constexpr size_t kMinSlotsPerThread = 256;
// Spins on a slot's lock before giving the processor away: locks are held
// for a copy of the links or one pruning of them.
constexpr int kSpinsBeforeYield = 64;

struct Farther {
  template <class N>
  bool operator()(const N& a, const N& b) const {
    return a.dist < b.dist;
  }
};
struct Nearer {
  template <class N>
  bool operator()(const N& a, const N& b) const {
    return a.dist > b.dist;
  }
};

}  // namespace

// Per thread, reused by every search and insertion it runs: no allocation
// once they have grown to the widest search.
struct HnswIndex::Scratch {
  // Visit marks, reused across searches: a slot is visited in this
  // search when its mark equals the search's epoch.
  struct VisitMarks {
    std::vector<uint32_t> marks;
    uint32_t epoch = 0;

    void start(size_t slots) {
      if (marks.size() < slots) marks.resize(slots, 0);
      if (++epoch == 0) {
        std::fill(marks.begin(), marks.end(), 0);
        epoch = 1;
      }
    }
    bool visit(uint32_t s) {
      if (marks[s] == epoch) return false;
      marks[s] = epoch;
      return true;
    }
  };

  std::vector<Near> frontier, best, nearest, pruned, kept;
  std::vector<uint32_t> links, todo;
  VisitMarks marks;
};

HnswIndex::Scratch& HnswIndex::scratch() {
  thread_local Scratch s;
  return s;
}

struct HnswIndex::BuildLocks {
  // The entry point and the top level: held to read them, and for the whole
  // insertion of a slot that rises above the top level.
  std::mutex top;
};

namespace {

// Holds a slot's lock word (see `lock_word`), or nothing for a null word.
// A build never holds two at once.
class SlotGuard {
 public:
  explicit SlotGuard(uint32_t* word) : word_(word) {
    if (!word_) return;
    std::atomic_ref<uint32_t> w(*word_);
    int spins = 0;
    while (w.exchange(1, std::memory_order_acquire) != 0) {
      while (w.load(std::memory_order_relaxed) != 0) {
        if (++spins < kSpinsBeforeYield)
          _mm_pause();
        else
          std::this_thread::yield();
      }
    }
  }
  ~SlotGuard() {
    if (word_) std::atomic_ref<uint32_t>(*word_).store(0, std::memory_order_release);
  }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  uint32_t* word_;
};

}  // namespace

HnswIndex::HnswIndex(HnswOptions opts)
    : opts_(opts), codec_(opts.dims, opts.element, opts.space), rng_(opts.seed) {
  if (opts_.m < 2) opts_.m = 2;
}

uint32_t* HnswIndex::lock_word(Slot s, BuildLocks* locks) const {
  if (!locks) return nullptr;
  return reinterpret_cast<uint32_t*>(const_cast<unsigned char*>(block(s)) + vec_bytes());
}

uint32_t* HnswIndex::links(Slot s, int level) {
  if (level == 0) return reinterpret_cast<uint32_t*>(block(s) + vec_bytes()) + 1;
  return upper_[s].data() + size_t(level - 1) * links_words(1);
}

inline void HnswIndex::prefetch_vec(Slot s) const {
  const unsigned char* v = vec(s);
  for (size_t at = 0; at < codec_.stride(); at += sizeof(Line)) __builtin_prefetch(v + at);
}

const uint32_t* HnswIndex::links(Slot s, int level) const {
  return const_cast<HnswIndex*>(this)->links(s, level);
}

const uint32_t* HnswIndex::read_links(Slot s, int level, BuildLocks* locks, uint32_t* buf) const {
  const uint32_t* l = links(s, level);
  if (!locks) return l;
  SlotGuard held(lock_word(s, locks));
  std::memcpy(buf, l, (size_t{l[0]} + 1) * sizeof(uint32_t));
  return buf;
}

int HnswIndex::random_level() {
  std::uniform_real_distribution<double> u(std::numeric_limits<double>::min(), 1.0);
  const double ml = 1.0 / std::log(static_cast<double>(opts_.m));
  return std::min(kMaxLevel, static_cast<int>(-std::log(u(rng_)) * ml));
}

Result<void, std::string> HnswIndex::reserve(size_t n) {
  try {
    blocks_.reserve(n * block_lines());
    keys_.reserve(n);
    dead_.reserve(n);
    levels_.reserve(n);
    upper_.reserve(n);
  } catch (const std::exception& e) {
    return err(std::string("cannot reserve ") + std::to_string(n) + " entries: " + e.what());
  }
  capacity_ = std::max(capacity_, n);
  return {};
}

HnswIndex::Slot HnswIndex::greedy(const unsigned char* q, Slot from, int top, int bottom,
                                  BuildLocks* locks) const {
  Slot cur = from;
  float d = dist_to(q, cur);
  std::vector<uint32_t>& buf = scratch().links;
  buf.resize(links_words(0));
  for (int level = top; level > bottom; --level) {
    for (bool moved = true; moved;) {
      moved = false;
      const uint32_t* l = read_links(cur, level, locks, buf.data());
      for (uint32_t i = 1; i <= l[0]; ++i) {
        float dn = dist_to(q, l[i]);
        if (dn < d) {
          d = dn;
          cur = l[i];
          moved = true;
        }
      }
    }
  }
  return cur;
}

template <class Accept>
void HnswIndex::search_layer(const unsigned char* q, Slot entry, size_t ef, int level,
                             Accept&& accept, std::vector<Near>& out, BuildLocks* locks) const {
  Scratch& work = scratch();
  auto& marks = work.marks;
  std::vector<uint32_t>& buf = work.links;
  buf.resize(links_words(0));
  work.todo.resize(links_words(0));
  marks.start(keys_.size());
  // Two binary heaps on reused storage: the frontier nearest on top, the
  // best found so far farthest on top.
  std::vector<Near>& frontier = work.frontier;
  std::vector<Near>& best = work.best;
  frontier.clear();
  best.clear();
  auto push = [](std::vector<Near>& heap, Near n, auto order) {
    heap.push_back(n);
    std::push_heap(heap.begin(), heap.end(), order);
  };
  auto pop = [](std::vector<Near>& heap, auto order) {
    std::pop_heap(heap.begin(), heap.end(), order);
    heap.pop_back();
  };
  const float inf = std::numeric_limits<float>::infinity();
  auto bound = [&] { return best.empty() ? inf : best.front().dist; };
  marks.visit(entry);
  Near first{dist_to(q, entry), entry};
  push(frontier, first, Nearer());
  if (accept(entry)) push(best, first, Farther());
  while (!frontier.empty()) {
    Near c = frontier.front();
    if (c.dist > bound() && best.size() >= ef) break;
    pop(frontier, Nearer());
    const uint32_t* l = read_links(c.slot, level, locks, buf.data());
    // The unvisited neighbours first, each vector's first line asked for at
    // once; then, while one distance is computed, the whole of the next
    // vector is fetched, so the loads overlap the arithmetic without
    // flooding the memory requests the core can keep in flight.
    uint32_t* todo = work.todo.data();
    size_t count = 0;
    for (uint32_t i = 1; i <= l[0]; ++i) {
      if (!marks.visit(l[i])) continue;
      todo[count++] = l[i];
      __builtin_prefetch(vec(l[i]));
    }
    for (size_t j = 0; j < count; ++j) {
      Slot n = todo[j];
      if (j + 1 < count) prefetch_vec(todo[j + 1]);
      float d = dist_to(q, n);
      if (best.size() < ef || d < bound()) {
        // Its links come next if the search expands it.
        __builtin_prefetch(vec(n) + vec_bytes());
        push(frontier, {d, n}, Nearer());
        if (accept(n)) {
          push(best, {d, n}, Farther());
          if (best.size() > ef) pop(best, Farther());
        }
      }
    }
  }
  out.resize(best.size());
  for (size_t i = out.size(); i-- > 0;) {
    out[i] = best.front();
    pop(best, Farther());
  }
}

void HnswIndex::select_neighbours(const std::vector<Near>& nearest_first, size_t m,
                                  std::vector<Near>& chosen) const {
  chosen.clear();
  for (const Near& c : nearest_first) {
    if (chosen.size() >= m) break;
    bool diverse = true;
    for (const Near& s : chosen) {
      if (codec_.distance(vec(c.slot), vec(s.slot)) < c.dist) {
        diverse = false;
        break;
      }
    }
    if (diverse) chosen.push_back(c);
  }
}

void HnswIndex::connect(Slot s, const std::vector<Near>& neighbours, int level, BuildLocks* locks) {
  const size_t cap = max_links(level);
  {
    // No other thread has met `s` in this layer yet: it enters the layer
    // through its neighbours' links below, after its own are written.
    SlotGuard held(lock_word(s, locks));
    uint32_t* own = links(s, level);
    own[0] = static_cast<uint32_t>(neighbours.size());
    for (size_t i = 0; i < neighbours.size(); ++i) {
      own[1 + i] = neighbours[i].slot;
      own[1 + cap + i] = std::bit_cast<uint32_t>(neighbours[i].dist);
    }
  }
  // Distances are symmetric, so the one from `s` serves its neighbour too.
  for (const Near& n : neighbours) {
    SlotGuard held(lock_word(n.slot, locks));
    add_link(links(n.slot, level), level, s, n.dist);
  }
}

void HnswIndex::add_link(uint32_t* l, int level, Slot to, float dist) const {
  const size_t cap = max_links(level);
  uint32_t* dists = l + 1 + cap;
  if (l[0] < cap) {
    l[l[0] + 1] = to;
    dists[l[0]] = std::bit_cast<uint32_t>(dist);
    ++l[0];
    return;
  }
  // Full: keep the most diverse of the old links and the new one.
  Scratch& work = scratch();
  std::vector<Near>& all = work.pruned;
  all.clear();
  for (uint32_t i = 0; i < l[0]; ++i) all.push_back({std::bit_cast<float>(dists[i]), l[1 + i]});
  all.push_back({dist, to});
  std::sort(all.begin(), all.end(), [](const Near& a, const Near& b) { return a.dist < b.dist; });
  std::vector<Near>& kept = work.kept;
  select_neighbours(all, cap, kept);
  l[0] = static_cast<uint32_t>(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    l[1 + i] = kept[i].slot;
    dists[i] = std::bit_cast<uint32_t>(kept[i].dist);
  }
}

void HnswIndex::insert_slot(Slot s, BuildLocks* locks) {
  const int level = levels_[s];
  std::unique_lock<std::mutex> top;
  if (locks) top = std::unique_lock(locks->top);
  if (!has_entry_) {
    has_entry_ = true;
    entry_ = s;
    max_level_ = level;
    return;
  }
  const Slot entry = entry_;
  const int max_level = max_level_;
  // Only a slot that becomes the new entry point keeps the lock throughout,
  // so that no other insertion starts from a top level being wired.
  if (top && level <= max_level) top.unlock();
  const unsigned char* q = vec(s);
  Slot cur = greedy(q, entry, max_level, level, locks);
  auto everyone = [](Slot) { return true; };
  const int top_layer = std::min(level, max_level);
  std::vector<std::vector<Near>> chosen(size_t(top_layer) + 1);
  std::vector<Near>& near = scratch().nearest;
  for (int l = top_layer; l >= 0; --l) {
    search_layer(q, cur, opts_.ef_construction, l, everyone, near, locks);
    select_neighbours(near, opts_.m, chosen[l]);
    if (!near.empty()) cur = near.front().slot;
  }
  // Wired from the base layer up, so that a thread meeting `s` in some
  // layer finds its links below in place: a descent through a slot whose
  // lower links are still empty would stall there and wire its own slot
  // into an island.
  for (int l = 0; l <= top_layer; ++l) connect(s, chosen[l], l, locks);
  if (level > max_level) {
    entry_ = s;
    max_level_ = level;
  }
}

HnswIndex::InsertEnd HnswIndex::insert_slots(Slot first, size_t threads) {
  const Slot end = static_cast<Slot>(keys_.size());
  test_point("vector.build");
  threads = std::min(threads, (end - first) / kMinSlotsPerThread + 1);
  if (threads <= 1) {
    for (Slot s = first; s < end; ++s) {
      if (cancel_requested()) return InsertEnd::Stopped;
      insert_slot(s);
    }
    return InsertEnd::Done;
  }
  // An empty graph gets its entry point before the threads start from it.
  if (!has_entry_) insert_slot(first++);
  BuildLocks locks;
  std::atomic<Slot> next{first};
  std::atomic<InsertEnd> ended{InsertEnd::Done};
  // Only the calling thread has the caller's cancellation hook; its share
  // runs until every slot is taken, so it sees a stop and ends every share.
  auto work = [&] {
    try {
      for (Slot s; ended.load(std::memory_order_relaxed) == InsertEnd::Done &&
                   (s = next.fetch_add(1)) < end;) {
        if (cancel_requested())
          ended = InsertEnd::Stopped;
        else
          insert_slot(s, &locks);
      }
    } catch (const std::bad_alloc&) {
      ended = InsertEnd::OutOfMemory;
    }
  };
  // With fewer idle workers than asked for, the calling thread's share
  // takes what they leave.
  run_shares(static_cast<uint32_t>(std::min(threads, kMaxWorkers + 1)), [&](uint32_t) { work(); });
  return ended;
}

Result<void, std::string> HnswIndex::add(uint64_t key, std::span<const float> v) {
  if (slot_of_.count(key))
    return err(std::string("key ") + std::to_string(key) + " is already present");
  if (keys_.size() >= std::numeric_limits<Slot>::max())
    return err(std::string("the index is full"));
  try {
    if (dead_count_ > live_ && dead_count_ >= 1024) rebuild_without_dead();
    const auto s = static_cast<Slot>(keys_.size());
    const int level = random_level();
    append_slot(key, level);
    codec_.encode(v, block(s));
    insert_slot(s);
    slot_of_.emplace(key, s);
    ++live_;
    capacity_ = std::max(capacity_, live_);
  } catch (const std::bad_alloc&) {
    return err(std::string("out of memory while adding key ") + std::to_string(key));
  }
  return {};
}

Result<void, std::string> HnswIndex::add_batch(std::span<const uint64_t> keys,
                                               std::span<const float> rows, size_t threads) {
  const size_t dims = codec_.dims();
  if (rows.size() != keys.size() * dims)
    return err(std::string("expected ") + std::to_string(keys.size() * dims) + " values for " +
               std::to_string(keys.size()) + " keys, got " + std::to_string(rows.size()));
  if (keys.size() >= std::numeric_limits<Slot>::max() - keys_.size())
    return err(std::string("the index is full"));
  size_t first_slot = keys_.size();
  size_t claimed = 0;
  auto unclaim = [&] {
    for (size_t i = 0; i < claimed; ++i) slot_of_.erase(keys[i]);
  };
  // Slots already wired stay as waypoints that no search returns.
  auto abandon = [&] {
    unclaim();
    for (size_t s = first_slot; s < keys_.size(); ++s) dead_[s] = 1;
    dead_count_ += keys_.size() - first_slot;
  };
  try {
    if (dead_count_ > live_ && dead_count_ >= 1024) rebuild_without_dead();
    first_slot = keys_.size();
    // Claim every key first: a duplicate fails the batch before the graph
    // is touched.
    reserve_more_hashed(slot_of_, keys.size());
    for (; claimed < keys.size(); ++claimed) {
      if (!slot_of_.emplace(keys[claimed], static_cast<Slot>(first_slot + claimed)).second) {
        const uint64_t dup = keys[claimed];
        unclaim();
        return err(std::string("key ") + std::to_string(dup) + " is already present");
      }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      const Slot s = append_slot(keys[i], random_level());
      codec_.encode(rows.subspan(i * dims, dims), block(s));
    }
    const InsertEnd end = insert_slots(static_cast<Slot>(first_slot), threads);
    if (end == InsertEnd::OutOfMemory) throw std::bad_alloc();
    if (end == InsertEnd::Stopped) {
      abandon();
      return err(std::string(kCancelledMessage));
    }
  } catch (const std::bad_alloc&) {
    abandon();
    return err(std::string("out of memory while adding ") + std::to_string(keys.size()) + " keys");
  }
  live_ += keys.size();
  capacity_ = std::max(capacity_, live_);
  return {};
}

HnswIndex::Slot HnswIndex::append_slot(uint64_t key, int level) {
  const auto s = static_cast<Slot>(keys_.size());
  blocks_.resize(blocks_.size() + block_lines(), Line{});
  keys_.push_back(key);
  dead_.push_back(0);
  levels_.push_back(static_cast<uint8_t>(level));
  upper_.emplace_back(size_t(level) * links_words(1), 0);
  return s;
}

void HnswIndex::remove(uint64_t key) {
  auto it = slot_of_.find(key);
  if (it == slot_of_.end()) return;
  dead_[it->second] = 1;
  slot_of_.erase(it);
  --live_;
  ++dead_count_;
}

void HnswIndex::rebuild_without_dead() {
  HnswIndex fresh(opts_);
  fresh.capacity_ = capacity_;
  std::vector<float> v(codec_.dims());
  for (Slot s = 0; s < keys_.size(); ++s) {
    if (dead_[s]) continue;
    // Re-inserting the encoded bytes keeps the stored rounding: copy them
    // straight into the new slot.
    const Slot ns = fresh.append_slot(keys_[s], levels_[s]);
    std::memcpy(fresh.block(ns), vec(s), codec_.stride());
    fresh.insert_slot(ns);
    fresh.slot_of_.emplace(keys_[s], ns);
    ++fresh.live_;
  }
  fresh.rng_ = rng_;
  *this = std::move(fresh);
}

Result<std::vector<KeyDistance>, std::string> HnswIndex::search(std::span<const float> query,
                                                                size_t count,
                                                                const KeyFilter* filter) const {
  std::vector<KeyDistance> out;
  if (!has_entry_ || live_ == 0 || count == 0) return out;
  try {
    std::vector<unsigned char> q = codec_.encode(query);
    Slot start = greedy(q.data(), entry_, max_level_, 0);
    auto accept = [&](Slot s) { return !dead_[s] && (!filter || (*filter)(keys_[s])); };
    const size_t ef = opts_.ef_search ? opts_.ef_search
                                      : 64 + static_cast<size_t>(6.0 * std::sqrt(double(live_)));
    std::vector<Near> near;
    search_layer(q.data(), start, std::max(ef, count), 0, accept, near);
    if (near.size() > count) near.resize(count);
    out.reserve(near.size());
    for (const Near& n : near) out.emplace_back(keys_[n.slot], n.dist);
  } catch (const std::bad_alloc&) {
    return err(std::string("out of memory while searching"));
  }
  return out;
}

}  // namespace dadavid::core::vec
