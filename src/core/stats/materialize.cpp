// The edge-statistics pass.
#include "core/stats/materialize.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "core/store/adj_entry.h"
#include "core/store/keys.h"

namespace dadavid::core {

namespace {

using NodeLabels = std::unordered_map<NodeId, std::vector<LabelId>>;

// Labels come out in ascending label-id order, the key order of `label_idx`.
CoreResult<NodeLabels> read_node_labels(const GraphStorage& s, const lmdb::Txn& txn) {
  NodeLabels labels;
  // One entry stands for one (label, node) pair, so the count is an upper bound on the nodes
  // stored; a node without labels gets no element.
  labels.reserve(DADAVID_TRY(txn.entry_count(s.label_idx)));
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.label_idx));
  std::string_view k, v;
  for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
    if (k.size() != kIndexKeySize) return err(CoreError::corrupt("label_idx key has wrong length"));
    // The key is a 4-byte big-endian label id followed by the 8-byte node id, hence the offset of
    // 4.
    labels[get_be64(ubytes(k) + 4)].push_back(get_be32(ubytes(k)));
  }
  return labels;
}

// The shared empty vector lets a node without labels be returned by reference too; its edges then
// count only for their type and the other end.
const std::vector<LabelId>& labels_of(const NodeLabels& labels, NodeId node) {
  static const std::vector<LabelId> kNone;
  auto it = labels.find(node);
  return it == labels.end() ? kNone : it->second;
}

// A source with labels 1 and 2 and a destination with label 3 add 1 to the type, 1 to each of two
// source keys, 1 to one target key and 1 to each of two triples.
void count_edge(EdgeStats& st, const std::vector<LabelId>& src, EdgeTypeId type,
                const std::vector<LabelId>& dst) {
  ++st.type_edge_counts[type];
  for (LabelId s : src) ++st.source_label_type_counts[{s, type}];
  for (LabelId d : dst) {
    ++st.target_label_type_counts[{d, type}];
    for (LabelId s : src) ++st.label_type_label_counts[{s, type, d}];
  }
}

CoreResult<EdgeStats> compute_edge_stats(const GraphStorage& s) {
  // Both scans use this one transaction, so the labels and the edges come from the same state.
  lmdb::Txn txn = DADAVID_TRY(begin_own_read(s));
  const NodeLabels labels = DADAVID_TRY(read_node_labels(s, txn));
  EdgeStats st;
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.out_adj));
  std::string_view k, v;
  std::string_view last_key;
  const std::vector<LabelId>* src_labels = nullptr;
  for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
    // Entries of one source are adjacent, so its labels are looked up once per key. The null test
    // forces the lookup on the first entry. `last_key` points into LMDB's memory, which stays
    // valid while the read transaction is open.
    if (!src_labels || k != last_key) {
      if (k.size() < kIdKeySize)
        return err(CoreError(lmdb::LmdbError::decoding("failed to fill whole buffer")));
      src_labels = &labels_of(labels, get_be64(ubytes(k)));
      last_key = k;
    }
    if (v.size() != kAdjEntrySize)
      return err(CoreError::corrupt("AdjEntry value is not exactly 20 bytes"));
    const AdjEntry e = decode_adj_entry(ubytes(v));
    count_edge(st, *src_labels, e.edge_type, labels_of(labels, e.neighbour));
  }
  return st;
}

}  // namespace

CoreResult<void> materialize_edge_statistics(const GraphHandle& h) {
  EdgeStatsCache& cache = *h.edge_stats;
  uint64_t g;
  {
    std::lock_guard lock(cache.mutex);
    // Read before the pass opens its transaction: a write landing in between leaves the result
    // tagged too old, which costs a recomputation, rather than too new, which would pass old
    // counts off as current.
    g = h.snapshot->write_generation.load();
    if (cache.stats && cache.stats->generation == g) return {};
  }
  EdgeStats fresh = DADAVID_TRY(compute_edge_stats(*h.storage));
  fresh.generation = g;
  std::lock_guard lock(cache.mutex);
  // A concurrent pass that began later has stored newer statistics.
  if (cache.stats && cache.stats->generation > g) return {};
  cache.stats = std::move(fresh);
  return {};
}

}  // namespace dadavid::core
