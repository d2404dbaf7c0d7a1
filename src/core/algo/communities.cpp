// Label propagation, Tarjan's strongly connected components and the weakly
// connected components.
#include "core/algo/communities.h"

#include <map>
#include <vector>

#include "core/algo/node_listing.h"
#include "core/graphblas/matrices_gate.h"
#include "core/store/reads.h"

namespace dadavid::core {

namespace {

// The label carried by the most entries, the smaller one on a tie; `own`
// when there is no vote.
uint64_t best_label(const std::unordered_map<uint64_t, uint64_t>& counts, uint64_t own) {
  uint64_t best = own, best_count = 0;
  for (const auto& [label, count] : counts)
    if (count > best_count || (count == best_count && count > 0 && label < best)) {
      best = label;
      best_count = count;
    }
  return best;
}

// Storage walk numbering components by their smallest node id.
CoreResult<LabelMap> components_from_storage(const GraphStorage& s) {
  const auto ids = DADAVID_TRY(all_node_ids(s));
  LabelMap comp;
  uint64_t next = 0;
  std::vector<NodeId> stack;
  for (NodeId root : ids) {
    if (comp.count(root)) continue;
    const uint64_t c = next++;
    comp.emplace(root, c);
    stack.push_back(root);
    while (!stack.empty()) {
      const NodeId v = stack.back();
      stack.pop_back();
      for (auto entries :
           {DADAVID_TRY(outgoing_adj_entries(s, v)), DADAVID_TRY(incoming_adj_entries(s, v))})
        for (const AdjEntry& e : entries)
          if (comp.emplace(e.neighbour, c).second) stack.push_back(e.neighbour);
    }
  }
  return comp;
}

GrbResult<GrbVector> min_label_product(const GraphMatrices& m, const GrbMatrix& a,
                                       const GrbVector& labels) {
  GrbVector out = DADAVID_TRY(new_vector(m.context, GrB_INT32, m.node_count));
  DADAVID_TRY(grb_check(GrB_mxv(out.get(), nullptr, nullptr, GrB_MIN_SECOND_SEMIRING_INT32, a.get(),
                                labels.get(), nullptr),
                        "GrB_mxv"));
  return out;
}

GrbResult<GrbVector> min_merge(const GraphMatrices& m, const GrbVector& x, const GrbVector& y) {
  GrbVector out = DADAVID_TRY(new_vector(m.context, GrB_INT32, m.node_count));
  DADAVID_TRY(grb_check(GrB_Vector_eWiseAdd_Monoid(out.get(), nullptr, nullptr,
                                                   GrB_MIN_MONOID_INT32, x.get(), y.get(), nullptr),
                        "GrB_Vector_eWiseAdd_Monoid"));
  return out;
}

}  // namespace

CoreResult<LabelMap> weakly_connected_components_on(const GraphMatrices& m) {
  const uint64_t n = m.node_count;
  std::vector<std::pair<GrB_Index, int32_t>> start(n);
  for (uint64_t i = 0; i < n; ++i) start[i] = {i, static_cast<int32_t>(i + 1)};
  GrbVector labels = DADAVID_TRY(vector_from_pairs(m.context, n, start));
  VectorTuples<int32_t> current = DADAVID_TRY(vector_tuples_i32(labels));
  for (uint64_t round = 0; round < n; ++round) {
    GrbVector out = DADAVID_TRY(min_label_product(m, m.adjacency, labels));
    GrbVector in = DADAVID_TRY(min_label_product(m, m.adjacency_t, labels));
    GrbVector both = DADAVID_TRY(min_merge(m, out, in));
    GrbVector merged = DADAVID_TRY(min_merge(m, labels, both));
    VectorTuples<int32_t> next = DADAVID_TRY(vector_tuples_i32(merged));
    const bool same = next.indices == current.indices && next.values == current.values;
    labels = std::move(merged);
    current = std::move(next);
    if (same) break;
  }
  LabelMap out;
  out.reserve(n);
  for (size_t k = 0; k < current.indices.size(); ++k)
    if (current.indices[k] < m.node_ids.size())
      out.emplace(m.node_ids[current.indices[k]], static_cast<uint64_t>(current.values[k] - 1));
  return out;
}

CoreResult<LabelMap> label_propagation(const GraphHandle& h, uint64_t max_iterations) {
  LabelMap labels;
  DADAVID_TRY(with_current_matrices(
      h, {}, false, [&](const GraphMatrices&, const CsrSnapshot&) -> CoreResult<void> {
        labels = DADAVID_TRY(label_propagation_run(*h.storage, max_iterations));
        return {};
      }));
  return labels;
}

CoreResult<LabelMap> label_propagation_run(const GraphStorage& s, uint64_t max_iterations) {
  const auto ids = DADAVID_TRY(all_node_ids(s));
  LabelMap labels;
  labels.reserve(ids.size());
  for (NodeId id : ids) labels.emplace(id, id);
  if (max_iterations == 0) return labels;
  std::unordered_map<uint64_t, uint64_t> counts;
  for (uint64_t round = 1;; ++round) {
    LabelMap next = labels;
    bool changed = false;
    for (NodeId v : ids) {
      std::vector<NeighbourEntry> entries;
      {
        lmdb::Txn txn = DADAVID_TRY(begin_read(s));
        entries = DADAVID_TRY(neighbour_ids(s, txn, v));
      }
      if (entries.empty()) continue;
      counts.clear();
      // A neighbour written while the rounds run has no label yet and does
      // not vote.
      for (const NeighbourEntry& e : entries)
        if (auto it = labels.find(e.neighbour); it != labels.end()) ++counts[it->second];
      const uint64_t own = labels.at(v);
      const uint64_t best = best_label(counts, own);
      if (best != own) {
        next[v] = best;
        changed = true;
      }
    }
    labels = std::move(next);
    if (!changed || round == max_iterations) break;
  }
  return labels;
}

LabelMap strongly_connected_components(const CsrSnapshot& snap) {
  const size_t n = snap.node_count();
  LabelMap out;
  if (n == 0) return out;
  constexpr uint64_t kUnvisited = UINT64_MAX;
  std::vector<uint64_t> index(n, kUnvisited), low(n, 0);
  std::vector<uint8_t> on_stack(n, 0);
  std::vector<uint32_t> stack;
  // The depth-first path: each frame is a row and its next out position.
  std::vector<std::pair<uint32_t, uint64_t>> path;
  uint64_t next_index = 0, next_component = 0;
  out.reserve(n);

  auto enter = [&](uint32_t v) {
    index[v] = low[v] = next_index++;
    stack.push_back(v);
    on_stack[v] = 1;
    path.emplace_back(v, snap.out_offsets[v]);
  };
  for (uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    enter(root);
    while (!path.empty()) {
      auto& [v, p] = path.back();
      if (p < snap.out_offsets[v + 1]) {
        const uint32_t w = snap.out_targets[p++];
        if (index[w] == kUnvisited) {
          enter(w);  // `v` and `p` may dangle from here on
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      const uint32_t done = v;
      path.pop_back();
      if (!path.empty()) low[path.back().first] = std::min(low[path.back().first], low[done]);
      if (low[done] == index[done]) {
        const uint64_t c = next_component++;
        uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          out.emplace(snap.node_ids[w], c);
        } while (w != done);
      }
    }
  }
  return out;
}

CoreResult<LabelMap> weakly_connected_components(const GraphHandle& h) {
  std::optional<LabelMap> found;
  DADAVID_TRY(with_synced_matrices(h, [&](const GraphMatrices* m) -> CoreResult<void> {
    if (m && m->node_count > 0) found = DADAVID_TRY(weakly_connected_components_on(*m));
    return {};
  }));
  if (found) return std::move(*found);
  return components_from_storage(*h.storage);
}

}  // namespace dadavid::core
