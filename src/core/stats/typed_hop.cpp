// The typed-hop probe and its cache.
#include "core/stats/typed_hop.h"

#include <mutex>
#include <string>

#include "base/bytes.h"
#include "core/store/adj_entry.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"

namespace dadavid::core {

namespace {

// Whether `label_idx` holds any key of the label. A failed read counts as
// "yes": the probe then walks and finds out itself.
bool label_has_nodes(const GraphStorage& s, const lmdb::Txn& txn, LabelId label) {
  const std::string prefix = label_prefix(label);
  auto cur = lmdb::Cursor::open(txn, s.label_idx);
  if (!cur.ok()) return true;
  std::string_view k = prefix, v;
  auto found = cur->get(MDB_SET_RANGE, k, v);
  if (!found.ok()) return true;
  return *found && k.substr(0, prefix.size()) == prefix;
}

// The walk of the probe: the nodes of `walked` through `adjacency`,
// testing each neighbour reached by an edge of `type` for label `tested`.
class HopWalk {
 public:
  HopWalk(const GraphStorage& s, const lmdb::Txn& txn, lmdb::Dbi adjacency, EdgeTypeId type,
          LabelId tested)
      : s_(s), txn_(txn), adjacency_(adjacency), type_(type), tested_(tested) {}

  CoreResult<HopState> run(LabelId walked) {
    const std::string prefix = label_prefix(walked);
    lmdb::Cursor nodes = DADAVID_TRY(lmdb::Cursor::open(txn_, s_.label_idx));
    lmdb::Cursor adj = DADAVID_TRY(lmdb::Cursor::open(txn_, adjacency_));
    std::string_view k = prefix, v;
    for (bool more = DADAVID_TRY(nodes.get(MDB_SET_RANGE, k, v)); more;
         more = DADAVID_TRY(nodes.get(MDB_NEXT, k, v))) {
      if (k.substr(0, prefix.size()) != prefix) break;
      if (k.size() != kIndexKeySize)
        return err(CoreError::corrupt("label_idx key has wrong length"));
      if (budget_ == 0) return HopState::Undecided;
      --budget_;
      const HopState s = DADAVID_TRY(visit(adj, get_be64(ubytes(k) + 4)));
      if (s != HopState::None) return s;
    }
    return HopState::None;
  }

 private:
  // None when the node's entries hold no match and the budget lasted.
  CoreResult<HopState> visit(lmdb::Cursor& adj, NodeId node) {
    const std::string key = node_key(node);
    std::string_view k = key, v;
    for (bool more = DADAVID_TRY(adj.get(MDB_SET_KEY, k, v)); more;
         more = DADAVID_TRY(adj.get(MDB_NEXT_DUP, k, v))) {
      if (budget_ == 0) return HopState::Undecided;
      if (v.size() != kAdjEntrySize)
        return err(CoreError::corrupt("AdjEntry value is not exactly 20 bytes"));
      const AdjEntry e = decode_adj_entry(ubytes(v));
      if (e.edge_type != type_) {
        --budget_;
        continue;
      }
      if (budget_ == 1) return HopState::Undecided;
      budget_ -= 2;
      if (DADAVID_TRY(txn_.get(s_.label_idx, label_idx_key(tested_, e.neighbour))))
        return HopState::Exists;
    }
    return HopState::None;
  }

  const GraphStorage& s_;
  const lmdb::Txn& txn_;
  lmdb::Dbi adjacency_;
  EdgeTypeId type_;
  LabelId tested_;
  uint64_t budget_ = kHopProbeBudget;
};

}  // namespace

HopState cached_hop_state(const GraphHandle& h, const LabelTypeLabelKey& key) {
  HopProbeCache& cache = *h.hop_probes;
  std::lock_guard lock(cache.mutex);
  if (cache.generation != h.snapshot->write_generation.load()) return HopState::NotCached;
  auto it = cache.hop_states.find(key);
  return it == cache.hop_states.end() ? HopState::NotCached : it->second;
}

bool store_hop_state(const GraphHandle& h, const LabelTypeLabelKey& key, HopState state,
                     uint64_t probed_at) {
  HopProbeCache& cache = *h.hop_probes;
  std::lock_guard lock(cache.mutex);
  const uint64_t g = h.snapshot->write_generation.load();
  // Stored under the newer generation, an answer from the older snapshot
  // would hide the write's edges until the next write.
  if (g != probed_at) return false;
  if (cache.generation != g) {
    cache.hop_states.clear();
    cache.generation = g;
  }
  cache.hop_states[key] = state;
  return true;
}

CoreResult<HopState> probe_typed_hop(const GraphStorage& s, const lmdb::Txn& txn,
                                     LabelId source_label, EdgeTypeId type, LabelId target_label) {
  const uint64_t na = DADAVID_TRY(read_label_count(s, txn, source_label));
  const uint64_t nb = DADAVID_TRY(read_label_count(s, txn, target_label));
  // Walk the smaller label: the destination label backwards through
  // `in_adj`, else the source label forwards through `out_adj`.
  const bool backwards = nb < na;
  const LabelId walked = backwards ? target_label : source_label;
  const LabelId tested = backwards ? source_label : target_label;
  if (!label_has_nodes(s, txn, tested)) return HopState::None;
  HopWalk walk(s, txn, backwards ? s.in_adj : s.out_adj, type, tested);
  return walk.run(walked);
}

namespace {

// The ids of the triple's names; absent when one is not in the catalog.
CoreResult<std::optional<LabelTypeLabelKey>> triple_ids(const GraphStorage& s, const lmdb::Txn& txn,
                                                        std::string_view source_label,
                                                        std::string_view type,
                                                        std::string_view target_label) {
  using Out = std::optional<LabelTypeLabelKey>;
  const auto source = DADAVID_TRY(get_label_id(s, txn, source_label));
  if (!source) return Out{};
  const auto type_id = DADAVID_TRY(get_type_id(s, txn, type));
  if (!type_id) return Out{};
  const auto target = DADAVID_TRY(get_label_id(s, txn, target_label));
  if (!target) return Out{};
  return Out{LabelTypeLabelKey{*source, *type_id, *target}};
}

// The answer of materialized statistics taken at the current generation.
std::optional<HopState> hop_state_from_statistics(const GraphHandle& h,
                                                  const LabelTypeLabelKey& key) {
  EdgeStatsCache& cache = *h.edge_stats;
  std::lock_guard lock(cache.mutex);
  if (!cache.stats || cache.stats->generation != h.snapshot->write_generation.load())
    return std::nullopt;
  const auto& counts = cache.stats->label_type_label_counts;
  auto it = counts.find(key);
  return it != counts.end() && it->second > 0 ? HopState::Exists : HopState::None;
}

}  // namespace

HopState typed_hop_exists_in(const GraphHandle& h, const lmdb::Txn& txn, uint64_t probed_at,
                             std::string_view source_label, std::string_view type,
                             std::string_view target_label) {
  auto ids = triple_ids(*h.storage, txn, source_label, type, target_label);
  if (!ids.ok() || !*ids) return HopState::Undecided;
  const LabelTypeLabelKey key = **ids;
  if (auto known = hop_state_from_statistics(h, key)) return *known;
  if (HopState cached = cached_hop_state(h, key); cached != HopState::NotCached) return cached;
  auto probed = probe_typed_hop(*h.storage, txn, key.source_label, key.type, key.target_label);
  if (!probed.ok()) return HopState::Undecided;
  store_hop_state(h, key, *probed, probed_at);
  return *probed;
}

HopState typed_hop_exists(const GraphHandle& h, std::string_view source_label,
                          std::string_view type, std::string_view target_label) {
  // Read before the transaction begins: a write committing in between then
  // shows as a moved generation, and the probe's answer is not kept.
  const uint64_t probed_at = h.snapshot->write_generation.load();
  auto txn = begin_own_read(*h.storage);
  if (!txn.ok()) return HopState::Undecided;
  return typed_hop_exists_in(h, *txn, probed_at, source_label, type, target_label);
}

CoreResult<std::optional<std::pair<LabelId, EdgeTypeId>>> lookup_label_and_type_ids(
    const GraphStorage& s, std::string_view label, std::string_view type) {
  using Out = std::optional<std::pair<LabelId, EdgeTypeId>>;
  lmdb::Txn txn = DADAVID_TRY(begin_own_read(s));
  const auto label_id = DADAVID_TRY(get_label_id(s, txn, label));
  if (!label_id) return Out{};
  const auto type_id = DADAVID_TRY(get_type_id(s, txn, type));
  if (!type_id) return Out{};
  return Out{std::pair{*label_id, *type_id}};
}

}  // namespace dadavid::core
