// Seed expansion on the adjacency matrix and typed one-hop listing.
#include "core/algo/seed_expansion.h"

#include <unordered_set>

#include "core/algo/level_search.h"
#include "core/graphblas/matrices_gate.h"
#include "core/snapshot/rebuild.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"

namespace dadavid::core {

namespace {

// Answers two neighbourhood questions by different routes. The seed expansion maps node ids to
// matrix rows, lets a LevelSearch find and merge one level per hop, and maps the visited rows back
// to ids at the end. The one-hop listing resolves the type name first, then reads either a
// snapshot's offset arrays or the stored adjacency lists. Both routes of the listing emit the same
// HopEdge triples, so a caller cannot tell which one ran.
inline constexpr size_t kSmallHopBatch = 64;

CoreResult<SeedExpansion> expand_on(const GraphMatrices& m, const std::vector<NodeId>& seeds,
                                    uint8_t hops, std::optional<uint64_t> max_nodes) {
  SeedExpansion out;
  if (!m.has_index_entries()) return out;
  std::vector<GrB_Index> seeded;
  std::unordered_set<uint32_t> seen;
  for (NodeId id : seeds) {
    const auto row = m.index_of(id);
    // Skipped before the cap is tested, so unknown or repeated seeds never count as truncation:
    // with a cap of 2, seeds 7, 9, 7 fill it exactly, while 7, 9, 4 set the flag if all three
    // exist.
    if (!row || seen.count(*row)) continue;
    if (max_nodes && seen.size() >= *max_nodes) {
      if (seen.empty()) return out;  // a cap of 0
      out.truncated = true;
      break;
    }
    seen.insert(*row);
    seeded.push_back(*row);
  }
  if (seeded.empty()) return out;

  LevelSearch search = DADAVID_TRY(LevelSearch::start(m, seeded));
  uint64_t visited = seeded.size();
  for (int c = 1; c <= hops; ++c) {
    const auto next = DADAVID_TRY(search.find_next());
    if (next.empty()) break;
    if (max_nodes) {
      // Tested only after a non-empty level was found, so a full cap with nothing left to reach is
      // not reported as truncated.
      if (visited >= *max_nodes) {
        out.truncated = true;
        break;
      }
      if (visited + next.size() > *max_nodes) {
        // With a cap of 10, 7 rows visited and 5 found, the first 3 are kept. The subtraction
        // cannot wrap, because the check above left visited below the cap.
        const std::vector<GrB_Index> kept(next.begin(), next.begin() + (*max_nodes - visited));
        DADAVID_TRY(search.merge_rows(kept, c));
        out.truncated = true;
        break;
      }
    }
    DADAVID_TRY(search.merge_next());
    visited += next.size();
  }
  const auto rows = DADAVID_TRY(vector_indices(search.visited()));
  out.nodes.reserve(rows.size());
  for (GrB_Index i : rows)
    if (i < m.node_ids.size()) out.nodes.push_back(m.node_ids[i]);
  return out;
}

void hops_from_snapshot(const CsrSnapshot& snap, const std::vector<NodeId>& sources,
                        std::optional<EdgeTypeId> type, bool incoming, std::vector<HopEdge>& out) {
  // An empty snapshot returns before its offset arrays are indexed.
  if (snap.id_to_index.size() == 0) return;
  const auto& offsets = incoming ? snap.in_offsets : snap.out_offsets;
  const auto& far = incoming ? snap.in_sources : snap.out_targets;
  const auto& types = incoming ? snap.in_types : snap.out_types;
  const auto& edges = incoming ? snap.in_edge_ids : snap.out_edge_ids;
  for (NodeId id : sources) {
    const auto row = snap.id_to_index.find(id);
    if (!row) continue;
    for (uint64_t p = offsets[*row]; p < offsets[*row + 1]; ++p) {
      if (type && types[p] != *type) continue;
      out.push_back({id, edges[p], snap.node_ids[far[p]]});
    }
  }
}

}  // namespace

CoreResult<SeedExpansion> expand_seeds(const GraphHandle& h, const std::vector<NodeId>& seeds,
                                       uint8_t hops, std::optional<uint64_t> max_nodes) {
  SeedExpansion out;
  // The callback returns no value, so the result leaves through the captured `out`, which stays
  // empty when there is no matrix or no node.
  DADAVID_TRY(with_synced_matrices(h, [&](const GraphMatrices* m) -> CoreResult<void> {
    if (!m || m->node_count == 0) return {};
    out = DADAVID_TRY(expand_on(*m, seeds, hops, max_nodes));
    return {};
  }));
  return out;
}

CoreResult<std::vector<HopEdge>> expand_one_hop_typed(const GraphHandle& h,
                                                      const std::vector<NodeId>& sources,
                                                      const std::optional<std::string>& type_name,
                                                      uint8_t direction) {
  std::vector<HopEdge> out;
  std::optional<EdgeTypeId> type;
  if (type_name) {
    lmdb::Txn txn = DADAVID_TRY(begin_read(*h.storage));
    type = DADAVID_TRY(get_type_id(*h.storage, txn, *type_name));
    // A name the catalog lacks matches no edge; going on with an empty `type` would list every
    // type instead.
    if (!type) return out;
  }
  const bool incoming = direction != 0;
  // Inside a write statement that has written, the stored lists of its
  // transaction: no snapshot holds the relationships it created or deleted.
  const bool own_writes = thread_reads_own_writes(*h.storage->env);
  // Own writes overrule batch size: otherwise 65 sources always take the snapshot, 64 only if the
  // published one serves.
  if (!own_writes && (sources.size() > kSmallHopBatch || published_snapshot_serves(h))) {
    hops_from_snapshot(*DADAVID_TRY(reading_snapshot(h)), sources, type, incoming, out);
    return out;
  }
  // Sources are not deduplicated, so a repeated id lists its edges again.
  for (NodeId id : sources) {
    const auto entries = DADAVID_TRY(incoming ? incoming_adj_entries(*h.storage, id)
                                              : outgoing_adj_entries(*h.storage, id));
    for (const AdjEntry& e : entries)
      if (!type || e.edge_type == *type) out.push_back({id, e.edge_id, e.neighbour});
  }
  return out;
}

}  // namespace dadavid::core
