// `NodeIndexMap`: the map from `NodeId` to a snapshot's dense u32 index.
//
// Built once from the ascending node-id list and read only afterwards, by
// the snapshot build (one lookup per adjacency entry) and by readers that
// translate ids. Two layouts serve it: ids handed out by the counter are
// mostly contiguous, so when the id range is at most a few times the node
// count a plain table indexed by (id - smallest id) is both smaller and
// faster than hashing; otherwise an open-addressing hash table with linear
// probing.
//
// Not for graphs of 2^32 - 1 nodes or more (the index is 32 bits and one
// value marks empty slots); the snapshot build refuses those.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/store/ids.h"

namespace dadavid::core {

class NodeIndexMap {
 public:
  static constexpr uint32_t kNoIndex = UINT32_MAX;

  NodeIndexMap() = default;
  // `ids` must be strictly ascending; ids[i] maps to i.
  explicit NodeIndexMap(std::span<const NodeId> ids);

  std::optional<uint32_t> find(NodeId id) const {
    uint32_t i = lookup(id);
    if (i == kNoIndex) return std::nullopt;
    return i;
  }
  bool contains(NodeId id) const { return lookup(id) != kNoIndex; }
  size_t size() const { return size_; }
  // Heap bytes held by the table.
  size_t memory_bytes() const;

  // The index of `id`, or kNoIndex.
  uint32_t lookup(NodeId id) const {
    if (!slots_.empty()) return lookup_hashed(id);
    uint64_t off = id - base_;  // wraps for ids below base_, failing the bound
    return off < direct_.size() ? direct_[off] : kNoIndex;
  }

 private:
  struct Slot {
    NodeId key = 0;
    uint32_t value = kNoIndex;
  };

  uint32_t lookup_hashed(NodeId id) const {
    for (uint64_t pos = hash(id);; pos = (pos + 1) & mask_) {
      const Slot& s = slots_[pos];
      if (s.value == kNoIndex) return kNoIndex;
      if (s.key == id) return s.value;
    }
  }
  uint64_t hash(NodeId id) const { return (id * 0x9E3779B97F4A7C15ull) >> shift_; }

  size_t size_ = 0;
  // Direct layout.
  NodeId base_ = 0;
  std::vector<uint32_t> direct_;
  // Hashed layout: a power-of-two table at most half full.
  std::vector<Slot> slots_;
  uint64_t mask_ = 0;
  unsigned shift_ = 64;
};

}  // namespace dadavid::core
