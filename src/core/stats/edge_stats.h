// `EdgeStats` and its cache: edge counts per type, per (label, type) at
// either end and per (source label, type, destination label), computed in
// one pass over `label_idx` and `out_adj` (stats/materialize.h) and tagged
// with the write generation they were computed at.
//
// Advisory data: a missing or stale answer only makes the planner fall back
// to coarser estimates. Keys absent from a map count 0.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/stats/stats_keys.h"

namespace dadavid::core {

struct EdgeStats {
  // Edges of the type, whatever the labels of their ends.
  std::unordered_map<EdgeTypeId, uint64_t> type_edge_counts;
  // Once per label of the source.
  std::unordered_map<LabelTypeKey, uint64_t, LabelTypeKeyHash> source_label_type_counts;
  // Once per label of the destination.
  std::unordered_map<LabelTypeKey, uint64_t, LabelTypeKeyHash> target_label_type_counts;
  // Once per (source label, destination label) pair.
  std::unordered_map<LabelTypeLabelKey, uint64_t, LabelTypeLabelKeyHash> label_type_label_counts;
  // `write_generation` when the materialization began.
  uint64_t generation = 0;
};

struct EdgeStatsCache {
  std::mutex mutex;
  std::optional<EdgeStats> stats;  // guarded by `mutex`; absent until first materialized
};

}  // namespace dadavid::core
