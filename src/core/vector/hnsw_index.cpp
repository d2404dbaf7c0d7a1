// The navigable small-world graph: layered insertion with the neighbour
// selection heuristic, greedy descent and the bounded best-first search of
// one layer.
#include "core/vector/hnsw_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <queue>

namespace dadavid::core::vec {

namespace {

constexpr int kMaxLevel = 16;

// Visit marks per thread, reused across searches: a slot is visited in this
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

thread_local VisitMarks t_marks;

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

HnswIndex::HnswIndex(HnswOptions opts)
    : opts_(opts), codec_(opts.dims, opts.element, opts.space), rng_(opts.seed) {
  if (opts_.m < 2) opts_.m = 2;
}

uint32_t* HnswIndex::links(Slot s, int level) {
  if (level == 0) return reinterpret_cast<uint32_t*>(block(s));
  return upper_[s].data() + size_t(level - 1) * (opts_.m + 1);
}

const uint32_t* HnswIndex::links(Slot s, int level) const {
  return const_cast<HnswIndex*>(this)->links(s, level);
}

int HnswIndex::random_level() {
  std::uniform_real_distribution<double> u(std::numeric_limits<double>::min(), 1.0);
  const double ml = 1.0 / std::log(static_cast<double>(opts_.m));
  return std::min(kMaxLevel, static_cast<int>(-std::log(u(rng_)) * ml));
}

Result<void, std::string> HnswIndex::reserve(size_t n) {
  try {
    blocks_.reserve(n * block_bytes());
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

HnswIndex::Slot HnswIndex::greedy(const unsigned char* q, Slot from, int top, int bottom) const {
  Slot cur = from;
  float d = dist_to(q, cur);
  for (int level = top; level > bottom; --level) {
    for (bool moved = true; moved;) {
      moved = false;
      const uint32_t* l = links(cur, level);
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
std::vector<HnswIndex::Near> HnswIndex::search_layer(const unsigned char* q, Slot entry, size_t ef,
                                                     int level, Accept&& accept) const {
  VisitMarks& marks = t_marks;
  marks.start(keys_.size());
  std::priority_queue<Near, std::vector<Near>, Nearer> frontier;
  std::priority_queue<Near, std::vector<Near>, Farther> best;
  const float inf = std::numeric_limits<float>::infinity();
  auto bound = [&] { return best.empty() ? inf : best.top().dist; };
  marks.visit(entry);
  Near first{dist_to(q, entry), entry};
  frontier.push(first);
  if (accept(entry)) best.push(first);
  while (!frontier.empty()) {
    Near c = frontier.top();
    if (c.dist > bound() && best.size() >= ef) break;
    frontier.pop();
    const uint32_t* l = links(c.slot, level);
    // Ask for every unvisited neighbour's vector before the first distance:
    // the loads overlap instead of stalling one after another.
    for (uint32_t i = 1; i <= l[0]; ++i)
      if (marks.marks[l[i]] != marks.epoch) __builtin_prefetch(vec(l[i]));
    for (uint32_t i = 1; i <= l[0]; ++i) {
      Slot n = l[i];
      if (!marks.visit(n)) continue;
      float d = dist_to(q, n);
      if (best.size() < ef || d < bound()) {
        frontier.push({d, n});
        if (accept(n)) {
          best.push({d, n});
          if (best.size() > ef) best.pop();
        }
      }
    }
  }
  std::vector<Near> out(best.size());
  for (size_t i = out.size(); i-- > 0;) {
    out[i] = best.top();
    best.pop();
  }
  return out;
}

std::vector<HnswIndex::Slot> HnswIndex::select_neighbours(const std::vector<Near>& nearest_first,
                                                          size_t m) const {
  std::vector<Slot> chosen;
  for (const Near& c : nearest_first) {
    if (chosen.size() >= m) break;
    bool diverse = true;
    for (Slot s : chosen) {
      if (codec_.distance(vec(c.slot), vec(s)) < c.dist) {
        diverse = false;
        break;
      }
    }
    if (diverse) chosen.push_back(c.slot);
  }
  return chosen;
}

void HnswIndex::connect(Slot s, const std::vector<Slot>& neighbours, int level) {
  uint32_t* own = links(s, level);
  own[0] = static_cast<uint32_t>(neighbours.size());
  std::copy(neighbours.begin(), neighbours.end(), own + 1);
  const size_t cap = max_links(level);
  for (Slot n : neighbours) {
    uint32_t* l = links(n, level);
    if (l[0] < cap) {
      l[l[0] + 1] = s;
      ++l[0];
      continue;
    }
    // Full: keep the most diverse of the old links and the new one.
    std::vector<Near> all;
    all.reserve(cap + 1);
    for (uint32_t i = 1; i <= l[0]; ++i) all.push_back({codec_.distance(vec(n), vec(l[i])), l[i]});
    all.push_back({codec_.distance(vec(n), vec(s)), s});
    std::sort(all.begin(), all.end(), [](const Near& a, const Near& b) { return a.dist < b.dist; });
    std::vector<Slot> kept = select_neighbours(all, cap);
    l[0] = static_cast<uint32_t>(kept.size());
    std::copy(kept.begin(), kept.end(), l + 1);
  }
}

void HnswIndex::insert_slot(Slot s) {
  const int level = levels_[s];
  if (!has_entry_) {
    has_entry_ = true;
    entry_ = s;
    max_level_ = level;
    return;
  }
  const unsigned char* q = vec(s);
  Slot cur = greedy(q, entry_, max_level_, level);
  auto everyone = [](Slot) { return true; };
  for (int l = std::min(level, max_level_); l >= 0; --l) {
    std::vector<Near> near = search_layer(q, cur, opts_.ef_construction, l, everyone);
    connect(s, select_neighbours(near, opts_.m), l);
    if (!near.empty()) cur = near.front().slot;
  }
  if (level > max_level_) {
    entry_ = s;
    max_level_ = level;
  }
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
    codec_.encode(v, block(s) + links_bytes());
    insert_slot(s);
    slot_of_.emplace(key, s);
    ++live_;
    capacity_ = std::max(capacity_, live_);
  } catch (const std::bad_alloc&) {
    return err(std::string("out of memory while adding key ") + std::to_string(key));
  }
  return {};
}

HnswIndex::Slot HnswIndex::append_slot(uint64_t key, int level) {
  const auto s = static_cast<Slot>(keys_.size());
  blocks_.resize(blocks_.size() + block_bytes(), 0);
  keys_.push_back(key);
  dead_.push_back(0);
  levels_.push_back(static_cast<uint8_t>(level));
  upper_.emplace_back(size_t(level) * (opts_.m + 1), 0);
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
    std::memcpy(fresh.block(ns) + links_bytes(), vec(s), codec_.stride());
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
    std::vector<Near> near = search_layer(q.data(), start, std::max(ef, count), 0, accept);
    if (near.size() > count) near.resize(count);
    out.reserve(near.size());
    for (const Near& n : near) out.emplace_back(keys_[n.slot], n.dist);
  } catch (const std::bad_alloc&) {
    return err(std::string("out of memory while searching"));
  }
  return out;
}

}  // namespace dadavid::core::vec
