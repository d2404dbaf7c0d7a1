// Whether a typed hop between two labels can match: a bounded probe over
// storage and the per-generation cache of its answers.
//
// The planner first consults current `EdgeStats`; otherwise it asks
// `cached_hop_state`, and on `NotCached` runs `probe_typed_hop` and stores
// its answer with `store_hop_state`.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/lmdb/txn.h"
#include "core/stats/hop_probe.h"
#include "core/stats/stats_keys.h"

namespace dadavid::core {

// Work units one probe may spend: a node visited costs 1, an entry of
// another type 1, an entry of the probed type 2 (it needs a point read).
inline constexpr uint64_t kHopProbeBudget = 0x8000;

// The stored state for `key` if it belongs to the current write generation,
// else `NotCached` (also when absent).
HopState cached_hop_state(const GraphHandle& h, const LabelTypeLabelKey& key);

// Records a probe result made in a read transaction begun at write
// generation `probed_at` (read before the transaction began). When a write
// has committed since, the probe may have missed its edges: nothing is
// stored and false is returned. The first store of a new generation empties
// the cache.
bool store_hop_state(const GraphHandle& h, const LabelTypeLabelKey& key, HopState state,
                     uint64_t probed_at);

// Looks for one edge of `type` from a node labelled `source_label` to a node
// labelled `target_label`, walking the smaller label (the source label on a
// tie) through its adjacency. Returns None, Exists, or Undecided when the
// budget ran out.
CoreResult<HopState> probe_typed_hop(const GraphStorage& s, const lmdb::Txn& txn,
                                     LabelId source_label, EdgeTypeId type, LabelId target_label);

// Whether an edge of `type` runs from a node labelled `source_label` to one
// labelled `target_label`, by name: current materialized statistics first,
// then the probe cache, then a probe whose answer is cached. Names missing
// from the catalog and every failure answer Undecided.
HopState typed_hop_exists(const GraphHandle& h, std::string_view source_label,
                          std::string_view type, std::string_view target_label);

// The same in an open read transaction `txn`, begun at write generation
// `probed_at` (read before it began).
HopState typed_hop_exists_in(const GraphHandle& h, const lmdb::Txn& txn, uint64_t probed_at,
                             std::string_view source_label, std::string_view type,
                             std::string_view target_label);

// The label id and the type id of two names, without creating either; absent
// when either name is not in the catalog.
CoreResult<std::optional<std::pair<LabelId, EdgeTypeId>>> lookup_label_and_type_ids(
    const GraphStorage& s, std::string_view label, std::string_view type);

}  // namespace dadavid::core
