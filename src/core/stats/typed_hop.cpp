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

void store_hop_state(const GraphHandle& h, const LabelTypeLabelKey& key, HopState state) {
  HopProbeCache& cache = *h.hop_probes;
  std::lock_guard lock(cache.mutex);
  const uint64_t g = h.snapshot->write_generation.load();
  if (cache.generation != g) {
    cache.hop_states.clear();
    cache.generation = g;
  }
  cache.hop_states[key] = state;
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

CoreResult<std::optional<std::pair<LabelId, EdgeTypeId>>> lookup_label_and_type_ids(
    const GraphStorage& s, std::string_view label, std::string_view type) {
  using Out = std::optional<std::pair<LabelId, EdgeTypeId>>;
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  const auto label_id = DADAVID_TRY(get_label_id(s, txn, label));
  if (!label_id) return Out{};
  const auto type_id = DADAVID_TRY(get_type_id(s, txn, type));
  if (!type_id) return Out{};
  return Out{std::pair{*label_id, *type_id}};
}

}  // namespace dadavid::core
