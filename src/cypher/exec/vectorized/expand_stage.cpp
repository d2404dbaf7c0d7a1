// Batched expansion of one hop over a stage's columns.
#include "cypher/exec/vectorized/expand_stage.h"

#include <algorithm>

#include "base/cancel.h"
#include "cypher/exec/row/expand/expansion.h"

namespace dadavid::cypher {

// Sorting comes first because std::unique drops only adjacent repeats: {7, 3, 7} becomes {3, 7}.
// Callers also rely on the ascending order for their binary searches.
std::vector<uint64_t> distinct_ids(const std::vector<uint64_t>& column) {
  std::vector<uint64_t> ids = column;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The results index `edge_columns`, one column per hop. A hop whose relationship has no name is
// passed over, as the planner's list is matched by name.
std::vector<size_t> unique_rel_hops(const VectorizedQuery& q, size_t h) {
  std::vector<size_t> out;
  for (size_t j = 0; j < h; ++j) {
    const std::string& name = q.rel_vars[j];
    if (name.empty()) continue;
    const auto& unique = *q.hops[h].unique_rels;
    if (std::find(unique.begin(), unique.end(), name) != unique.end()) out.push_back(j);
  }
  return out;
}

// The new columns are built aside and moved in at the end, so a failed fetch or a cancellation
// leaves `stage` as it was. A row whose last node has no usable relationship disappears.
Result<void, std::string> expand_stage(const core::GraphHandle& graph, const VectorizedQuery& q,
                                       size_t h, StageColumns& stage) {
  const HopSpec& hop = q.hops[h];
  const std::vector<uint64_t>& last = stage.id_columns.back();
  const std::vector<uint64_t> sources = distinct_ids(last);
  std::vector<HopEdge> edges =
      DADAVID_TRY(expand_neighbors_batched(graph, sources, *hop.rel_type, hop.is_incoming));
  // begin[s] .. ends[s]: the edges of sources[s]; the fetch answers source
  // by source in the order asked.
  std::vector<size_t> begin(sources.size()), ends(sources.size());
  // One cursor passes over the edges once. For sources {3, 5, 7} and edges from 3, 3, 7 the ranges
  // are [0, 2), [2, 2) and [2, 3); a source without edges gets an empty range.
  for (size_t s = 0, e = 0; s < sources.size(); ++s) {
    begin[s] = e;
    while (e < edges.size() && edges[e].source == sources[s]) ++e;
    ends[s] = e;
  }
  const std::vector<size_t> unique = unique_rel_hops(q, h);

  // Count first, so every column is sized once.
  const size_t n = last.size();
  std::vector<uint32_t> source_of(n);
  size_t out_rows = 0;
  for (size_t r = 0; r < n; ++r) {
    // The search always finds its id, since `sources` was made from this same column.
    const size_t s = static_cast<size_t>(std::lower_bound(sources.begin(), sources.end(), last[r]) -
                                         sources.begin());
    source_of[r] = static_cast<uint32_t>(s);
    // An upper bound: relationships skipped below as reused are counted here too.
    out_rows += ends[s] - begin[s];
  }
  StageColumns out;
  out.id_columns.resize(stage.id_columns.size() + 1);
  out.edge_columns.resize(stage.edge_columns.size() + 1);
  for (auto& c : out.id_columns) c.reserve(out_rows);
  for (auto& c : out.edge_columns) c.reserve(out_rows);
  CancelStride cancel;
  for (size_t r = 0; r < n; ++r) {
    DADAVID_TRY(cancel.step());
    const size_t s = source_of[r];
    for (size_t e = begin[s]; e < ends[s]; ++e) {
      const HopEdge& edge = edges[e];
      bool reused = false;
      // Compared within row r only: another row may still take the same relationship.
      for (size_t j : unique) reused |= stage.edge_columns[j][r] == edge.edge;
      if (reused) continue;
      for (size_t c = 0; c < stage.id_columns.size(); ++c)
        out.id_columns[c].push_back(stage.id_columns[c][r]);
      for (size_t c = 0; c < stage.edge_columns.size(); ++c)
        out.edge_columns[c].push_back(stage.edge_columns[c][r]);
      out.id_columns.back().push_back(edge.neighbour);
      out.edge_columns.back().push_back(edge.edge);
    }
  }
  // `last` refers into the old columns, so it must not be read after this move.
  stage = std::move(out);
  return {};
}

}  // namespace dadavid::cypher
