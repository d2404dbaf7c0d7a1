// The keys of the planner's edge statistics and hop probes: a (label, type)
// pair and a (source label, type, destination label) triple, with hashes
// for the unordered maps that hold them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/store/ids.h"

namespace dadavid::core {

struct LabelTypeKey {
  LabelId label = 0;
  EdgeTypeId type = 0;
  friend bool operator==(const LabelTypeKey&, const LabelTypeKey&) = default;
};

// Oriented as stored: the label at the edge's source end, the type, the
// label at its destination end.
struct LabelTypeLabelKey {
  LabelId source_label = 0;
  EdgeTypeId type = 0;
  LabelId target_label = 0;
  friend bool operator==(const LabelTypeLabelKey&, const LabelTypeLabelKey&) = default;
};

namespace stats_hash {

inline size_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return static_cast<size_t>(x);
}

}  // namespace stats_hash

struct LabelTypeKeyHash {
  size_t operator()(const LabelTypeKey& k) const {
    return stats_hash::mix((uint64_t{k.label} << 32) | k.type);
  }
};

struct LabelTypeLabelKeyHash {
  size_t operator()(const LabelTypeLabelKey& k) const {
    return stats_hash::mix(((uint64_t{k.source_label} << 32) | k.type) ^
                           (uint64_t{k.target_label} * 0x9E3779B97F4A7C15ull));
  }
};

}  // namespace dadavid::core
