// `HopProbeCache`: answers of bounded probes that look for any edge of one
// type between nodes of two labels, valid for the write generation they
// were stored under (stats/typed_hop.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/stats/stats_keys.h"

namespace dadavid::core {

// Also the result of a probe; `NotCached` is only ever returned by
// `cached_hop_state`, never stored.
enum class HopState : uint8_t {
  None = 0,       // no edge of the type joins the two labels
  Exists = 1,     // at least one does
  Undecided = 2,  // the probe's budget ran out, or no usable statistics
  NotCached = 3,
};

struct HopProbeCache {
  std::mutex mutex;
  // Guarded by `mutex`.
  uint64_t generation = 0;
  std::unordered_map<LabelTypeLabelKey, HopState, LabelTypeLabelKeyHash> hop_states;
};

}  // namespace dadavid::core
