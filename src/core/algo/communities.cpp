// Label propagation, Tarjan's strongly connected components and the weakly
// connected components.
#include "core/algo/communities.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/algo/node_listing.h"
#include "core/csr/worker_threads.h"
#include "core/graphblas/grb_init.h"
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
CoreResult<ComponentList> components_from_storage(const GraphStorage& s) {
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
  ComponentList out;
  out.reserve(ids.size());
  for (NodeId id : ids) out.emplace_back(id, comp.at(id));
  return out;
}

// Union-find over dense indices in which every link hangs the larger root
// under the smaller, so the root of a set is always its smallest index.
// Links are compare-and-swap on a root, finds halve paths with plain
// stores (a parent is only ever replaced by one of its ancestors), so
// threads may unite concurrently.
class MinRootForest {
 public:
  explicit MinRootForest(uint64_t n) : parent_(n) {
    for (uint64_t i = 0; i < n; ++i) parent_[i].store(static_cast<uint32_t>(i), kRelaxed);
  }

  uint32_t find(uint32_t x) {
    for (;;) {
      const uint32_t p = parent_[x].load(kRelaxed);
      if (p == x) return x;
      const uint32_t gp = parent_[p].load(kRelaxed);
      if (gp != p) parent_[x].store(gp, kRelaxed);
      x = gp;
    }
  }

  // Joins the sets of a and b; returns the root of the joined set as far
  // as this thread has seen it.
  uint32_t unite(uint32_t a, uint32_t b) {
    for (;;) {
      a = find(a);
      b = find(b);
      if (a == b) return a;
      if (a < b) std::swap(a, b);
      uint32_t expected = a;  // a must still be a root
      if (parent_[a].compare_exchange_weak(expected, b, std::memory_order_acq_rel, kRelaxed))
        return b;
    }
  }

 private:
  static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
  std::vector<std::atomic<uint32_t>> parent_;
};

// Runs `fn(iterator, first_row, end_row)` over equal row ranges of `a`, one
// range and one iterator per thread of the GraphBLAS thread budget.
template <class F>
GrbResult<void> for_row_ranges(const GrbMatrix& a, uint64_t n, F fn) {
  const uint32_t threads =
      static_cast<uint32_t>(std::min<uint64_t>(applied_thread_count(), n / 4096 + 1));
  std::vector<GrbResult<void>> results(threads);
  auto run = [&](uint32_t k) {
    auto it = GrbRowIterator::attach(a);
    if (!it.ok()) {
      results[k] = err(it.error());
      return;
    }
    results[k] = fn(*it, n * k / threads, n * (k + 1) / threads);
  };
  if (auto ran = run_workers(threads, run); !ran.ok()) return err(GrbError{ran.error().text});
  for (auto& r : results)
    if (!r.ok()) return r;
  return {};
}

// Unites each row of `a` with its columns: with at most `per_row` of them,
// and only for rows not already in the set of `skip_root` (none: every
// row). A row's own root is carried along, so each entry costs one find.
GrbResult<void> unite_rows(const GrbMatrix& a, uint64_t n, MinRootForest& forest, uint64_t per_row,
                           std::optional<uint32_t> skip_root) {
  return for_row_ranges(a, n, [&](GrbRowIterator& it, uint64_t first, uint64_t end) {
    uint64_t last_row = UINT64_MAX, taken = 0;
    uint32_t row_root = 0;
    return it.for_rows(first, end, [&](uint64_t i, uint64_t j) {
      if (i != last_row) {
        last_row = i;
        taken = 0;
        row_root = static_cast<uint32_t>(i);
        // Membership of a set only grows, so a row found in it stays there.
        if (skip_root && forest.find(row_root) == forest.find(*skip_root)) return false;
      }
      row_root = forest.unite(row_root, static_cast<uint32_t>(j));
      return ++taken < per_row;
    });
  });
}

// The root most of an even sample of rows share: the largest component's.
uint32_t common_root(MinRootForest& forest, uint64_t n) {
  constexpr uint64_t kSamples = 1024;
  std::unordered_map<uint32_t, uint32_t> votes;
  uint32_t best = 0, best_votes = 0;
  for (uint64_t k = 0; k < kSamples; ++k) {
    const uint32_t r = forest.find(static_cast<uint32_t>(k * n / kSamples));
    const uint32_t v = ++votes[r];
    if (v > best_votes || (v == best_votes && r < best)) best = r, best_votes = v;
  }
  return best;
}

}  // namespace

CoreResult<ComponentList> weakly_connected_components_on(const GraphMatrices& m) {
  // The components of minimum-label propagation over A and its transpose
  // (each node ends with the smallest dense index of its component), found
  // by a union-find over A's entries instead of a pair of products per
  // round. First two entries per row link most nodes into the largest
  // component; then only the rows outside it unite all their entries, out
  // (A) and in (A transposed). That misses no edge: an edge whose source
  // row was skipped is in its target's row of A transposed, and that row is
  // skipped only when the target is in the same component.
  const uint64_t n = m.node_count;
  if (n == 0) return ComponentList{};
  MinRootForest forest(n);
  constexpr uint64_t kSampledPerRow = 2;
  DADAVID_TRY(unite_rows(m.adjacency, n, forest, kSampledPerRow, std::nullopt));
  const uint32_t largest = common_root(forest, n);
  DADAVID_TRY(unite_rows(m.adjacency, n, forest, UINT64_MAX, largest));
  DADAVID_TRY(unite_rows(m.adjacency_t, n, forest, UINT64_MAX, largest));
  ComponentList out;
  const uint64_t listed = std::min<uint64_t>(n, m.node_ids.size());
  out.reserve(listed);
  for (uint64_t i = 0; i < listed; ++i)
    out.emplace_back(m.node_ids[i], uint64_t{forest.find(static_cast<uint32_t>(i))});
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
      DADAVID_TRY(check_kernel_cancelled());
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

CoreResult<ComponentList> weakly_connected_components(const GraphHandle& h) {
  std::optional<ComponentList> found;
  DADAVID_TRY(with_synced_matrices(h, [&](const GraphMatrices* m) -> CoreResult<void> {
    if (m && m->node_count > 0) found = DADAVID_TRY(weakly_connected_components_on(*m));
    return {};
  }));
  if (found) return std::move(*found);
  return components_from_storage(*h.storage);
}

}  // namespace dadavid::core
