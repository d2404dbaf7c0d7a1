// Construction of the id-to-index map in whichever layout is smaller.
#include "core/csr/node_index_map.h"

#include <bit>

namespace dadavid::core {

namespace {

// A direct table costs 4 bytes per id in the range, a hash slot 16 bytes at
// up to twice the node count; past four ids per node the table stops
// paying for itself.
constexpr uint64_t kDirectSpanPerNode = 4;

}  // namespace

NodeIndexMap::NodeIndexMap(std::span<const NodeId> ids) : size_(ids.size()) {
  if (ids.empty()) return;
  const uint64_t span = ids.back() - ids.front();  // one less than the range, so no overflow
  if (span / kDirectSpanPerNode < ids.size()) {
    base_ = ids.front();
    direct_.assign(span + 1, kNoIndex);
    for (size_t i = 0; i < ids.size(); ++i) direct_[ids[i] - base_] = static_cast<uint32_t>(i);
    return;
  }
  const uint64_t capacity = std::bit_ceil(uint64_t{ids.size()} * 2);
  slots_.resize(capacity);
  mask_ = capacity - 1;
  shift_ = 64 - std::countr_zero(capacity);
  for (size_t i = 0; i < ids.size(); ++i) {
    uint64_t pos = hash(ids[i]);
    while (slots_[pos].value != kNoIndex) pos = (pos + 1) & mask_;
    slots_[pos] = Slot{ids[i], static_cast<uint32_t>(i)};
  }
}

size_t NodeIndexMap::memory_bytes() const {
  return direct_.capacity() * sizeof(uint32_t) + slots_.capacity() * sizeof(Slot);
}

}  // namespace dadavid::core
