// The ExpandIntersect operator: one hop from a bound source to a new node
// that the closing relationship ties to an already bound cycle end, found
// by intersecting the source's neighbours over the first relationship with
// the cycle end's neighbours over the closing one (followed backwards from
// the cycle end). The first hop's rows are never made: each input row
// yields one row per common neighbour, first relationship and closing
// relationship, with the neighbour and both relationships bound.
//
// Two expansions per input batch over its distinct source and cycle-end
// nodes; label tests of the new node lowered into the operator drop the
// first hop's neighbours that fail them before the intersection. Within a
// row, common neighbours come in ascending id order, each neighbour's first
// relationships in adjacency order, each followed by its closing
// relationships in adjacency order.
#include <algorithm>

#include "core/store/reads.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/expand/neighbour_map.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"

namespace dadavid::cypher {
namespace {

// The links of the batch's nodes under `var` over one hop, only to
// neighbours carrying each of `labels` (one label-index probe per label
// for the batch's distinct neighbours).
Result<NeighbourMap, std::string> links_of(const RowBatch& batch, const std::string& var,
                                           const OptionalText& type, bool incoming,
                                           const std::vector<std::string>& labels,
                                           const PullContext& ctx) {
  const std::vector<uint64_t> sources = source_ids(batch, var);
  if (sources.empty()) return NeighbourMap();
  std::vector<HopEdge> triples =
      DADAVID_TRY(expand_neighbors_batched(ctx.graph, sources, type, incoming));
  if (labels.empty()) return group_neighbours(triples);
  std::vector<uint64_t> kept;
  kept.reserve(triples.size());
  for (const HopEdge& t : triples) kept.push_back(t.neighbour);
  for (const std::string& label : labels) {
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (kept.empty()) break;
    kept = DADAVID_TRY(core_text(core::filter_nodes_by_label(ctx.graph.store(), kept, label)));
  }
  std::sort(kept.begin(), kept.end());
  std::erase_if(triples, [&](const HopEdge& t) {
    return !std::binary_search(kept.begin(), kept.end(), t.neighbour);
  });
  return group_neighbours(triples);
}

// Calls f(neighbour, links of a to it, links of b to it) for each neighbour
// both runs reach, in ascending order; walks the shorter run and probes the
// longer.
template <class F>
void for_common(std::span<const NeighbourLink> a, std::span<const NeighbourLink> b, F&& f) {
  const bool walk_a = a.size() <= b.size();
  std::span<const NeighbourLink> walk = walk_a ? a : b, probe = walk_a ? b : a;
  for (size_t i = 0; i < walk.size();) {
    const uint64_t n = walk[i].neighbour;
    size_t j = i;
    while (j < walk.size() && walk[j].neighbour == n) ++j;
    std::span<const NeighbourLink> mine = walk.subspan(i, j - i);
    std::span<const NeighbourLink> theirs = NeighbourMap::to(probe, n);
    if (!theirs.empty()) walk_a ? f(n, mine, theirs) : f(n, theirs, mine);
    i = j;
  }
}

Result<void, std::string> intersect_batch(ExpandIntersectState& s, RowBatch batch,
                                          const PullContext& ctx) {
  const NeighbourMap first =
      DADAVID_TRY(links_of(batch, s.src_var, s.rel_type, s.is_incoming, s.dst_labels, ctx));
  const NeighbourMap closing = DADAVID_TRY(
      links_of(batch, s.closing_dst_var, s.closing_rel_type, !s.closing_is_incoming, {}, ctx));
  const bool distinct_hops = std::find(s.closing_unique_rels.begin(), s.closing_unique_rels.end(),
                                       s.rel_var) != s.closing_unique_rels.end();
  NameSlot src(s.src_var), end(s.closing_dst_var);
  NameSlot dst(s.dst_var), rel(s.rel_var), closing_rel(s.closing_rel_var);
  for (const Row& row : batch) {
    const Slot* a = src.get(row);
    const Slot* c = end.get(row);
    if (!a || !c || a->kind() != SlotKind::NodeId || c->kind() != SlotKind::NodeId) continue;
    for_common(
        first.of(a->node_id()), closing.of(c->node_id()),
        [&](uint64_t n, std::span<const NeighbourLink> hop, std::span<const NeighbourLink> back) {
          for (const NeighbourLink& e1 : hop) {
            if (edge_bound_in_row(row, s.unique_rels, e1.edge)) continue;
            for (const NeighbourLink& e2 : back) {
              if (distinct_hops && e2.edge == e1.edge) continue;
              if (edge_bound_in_row(row, s.closing_unique_rels, e2.edge)) continue;
              Row out = clone_row(row);
              dst.set(out, Slot::node(n));
              if (!s.rel_var.empty()) rel.set(out, Slot::edge(e1.edge));
              if (!s.closing_rel_var.empty()) closing_rel.set(out, Slot::edge(e2.edge));
              s.queue.push(std::move(out));
            }
          }
        });
  }
  return {};
}

}  // namespace

BatchResult pull_expand_intersect(ExpandIntersectState& s, const PullContext& ctx) {
  while (s.queue.empty()) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    DADAVID_TRY(intersect_batch(s, std::move(batch), ctx));
  }
  return s.queue.take();
}

}  // namespace dadavid::cypher
