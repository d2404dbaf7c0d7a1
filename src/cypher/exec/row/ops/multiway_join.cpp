// The MultiwayJoin operator: the last relationship of a pattern whose two
// ends are already bound, closing a cycle. Each input row is kept once per
// relationship of the closing type between its two nodes (parallel
// relationships give a row each), that relationship bound; a row whose ends
// are not both nodes, or are not connected, is dropped. An undirected
// closing relationship matches either direction, a self-loop once.
//
// One expansion per input batch (two when undirected) over the batch's
// distinct source nodes; every row of a batch is queued before the next
// batch is pulled.
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/expand/neighbour_map.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"

namespace dadavid::cypher {
namespace {

Result<NeighbourMap, std::string> closing_links(const MultiwayJoinState& s, const RowBatch& batch,
                                                const PullContext& ctx) {
  const std::vector<uint64_t> sources = source_ids(batch, s.closing_src_var);
  NeighbourMap map;
  if (!sources.empty()) {
    const bool first_incoming = s.closing_is_undirected ? false : s.closing_is_incoming;
    map.add(DADAVID_TRY(
        expand_neighbors_batched(ctx.graph, sources, s.closing_rel_type, first_incoming)));
    if (s.closing_is_undirected)
      map.add(DADAVID_TRY(expand_neighbors_batched(ctx.graph, sources, s.closing_rel_type, true)),
              true);
  }
  map.finish();
  return map;
}

Result<void, std::string> close_batch(MultiwayJoinState& s, RowBatch batch,
                                      const PullContext& ctx) {
  const NeighbourMap map = DADAVID_TRY(closing_links(s, batch, ctx));
  NameSlot src(s.closing_src_var), dst(s.closing_dst_var), rel(s.closing_rel_var);
  for (Row& row : batch) {
    const Slot* a = src.get(row);
    const Slot* b = dst.get(row);
    if (!a || !b || a->kind() != SlotKind::NodeId || b->kind() != SlotKind::NodeId) continue;
    std::vector<uint64_t> edges;
    for (const NeighbourLink& l : NeighbourMap::to(map.of(a->node_id()), b->node_id()))
      if (!edge_bound_in_row(row, s.closing_unique_rels, l.edge)) edges.push_back(l.edge);
    for (size_t i = 0; i < edges.size(); ++i) {
      Row out = i + 1 < edges.size() ? clone_row(row) : std::move(row);
      if (!s.closing_rel_var.empty()) rel.set(out, Slot::edge(edges[i]));
      s.queue.push(std::move(out));
    }
  }
  return {};
}

}  // namespace

BatchResult pull_multiway_join(MultiwayJoinState& s, const PullContext& ctx) {
  while (s.queue.empty()) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    DADAVID_TRY(close_batch(s, std::move(batch), ctx));
  }
  return s.queue.take();
}

}  // namespace dadavid::cypher
