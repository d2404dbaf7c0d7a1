// Harmonic, betweenness and degree centrality.
#include "core/algo/centralities.h"

#include <algorithm>

#include "core/algo/level_search.h"
#include "core/csr/worker_threads.h"
#include "core/graphblas/grb_init.h"
#include "core/graphblas/matrices_gate.h"

namespace dadavid::core {

namespace {

ScoreMap by_node_id(const GraphMatrices& m, const std::vector<double>& scores) {
  ScoreMap out;
  out.reserve(m.node_ids.size());
  for (size_t j = 0; j < m.node_ids.size() && j < scores.size(); ++j)
    out.emplace(m.node_ids[j], scores[j]);
  return out;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Brandes' accumulation for one source, over reusable per-row state.
struct BrandesState {
  explicit BrandesState(size_t n) : sigma(n, 0), delta(n, 0.0), level(n, -1), seen_from(n, -1) {}

  std::vector<uint64_t> sigma;
  std::vector<double> delta;
  std::vector<int64_t> level;      // -1 until reached
  std::vector<int64_t> seen_from;  // the last predecessor that counted an edge to the row
  std::vector<std::vector<GrB_Index>> levels;
  // Per level: predecessor pairs grouped by the reached row, in level order.
  std::vector<std::vector<std::pair<GrB_Index, GrB_Index>>> preds;
  std::vector<GrB_Index> touched;

  void reset() {
    for (GrB_Index i : touched) {
      sigma[i] = 0;
      delta[i] = 0.0;
      level[i] = -1;
      seen_from[i] = -1;
    }
    touched.clear();
    levels.clear();
    preds.clear();
  }
};

// Shortest-path counts into the new level L from the previous one. Walks
// each previous row's out entries once (parallel edges count once); the
// sums and predecessor lists equal a walk of the new rows in order, each
// scanning the previous level.
void count_paths_into(BrandesState& st, const CsrSnapshot& snap, int64_t L) {
  const std::vector<GrB_Index>& prev = st.levels[L - 1];
  const std::vector<GrB_Index>& next = st.levels[L];
  std::vector<std::pair<GrB_Index, GrB_Index>> pairs;  // (w, v) in v order
  const size_t rows = snap.node_count();
  for (GrB_Index v : prev) {
    if (v >= rows) continue;
    for (uint64_t p = snap.out_offsets[v]; p < snap.out_offsets[v + 1]; ++p) {
      const uint32_t w = snap.out_targets[p];
      if (w >= st.level.size() || st.level[w] != L || st.seen_from[w] == static_cast<int64_t>(v))
        continue;
      st.seen_from[w] = static_cast<int64_t>(v);
      st.sigma[w] = saturating_add(st.sigma[w], st.sigma[v]);
      pairs.emplace_back(w, v);
    }
  }
  // Group by w in ascending order, keeping the v order within each group.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  (void)next;
  st.preds.push_back(std::move(pairs));
}

void accumulate(BrandesState& st, GrB_Index source, std::vector<double>& bc) {
  for (size_t L = st.levels.size(); L-- > 0;) {
    const auto& pairs = L == 0 ? std::vector<std::pair<GrB_Index, GrB_Index>>{} : st.preds[L - 1];
    size_t k = 0;
    for (GrB_Index w : st.levels[L]) {
      if (w == source) continue;
      const double x = st.delta[w];
      while (k < pairs.size() && pairs[k].first < w) ++k;
      if (st.sigma[w] != 0) {
        for (size_t q = k; q < pairs.size() && pairs[q].first == w; ++q) {
          const GrB_Index v = pairs[q].second;
          st.delta[v] =
              static_cast<double>(st.sigma[v]) / static_cast<double>(st.sigma[w]) * (1.0 + x) +
              st.delta[v];
        }
      }
      bc[w] += x;
    }
  }
}

// The GraphBLAS thread setting of the process, which `set_thread_count`
// and every matrix build apply.
uint32_t worker_count(uint64_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>(applied_thread_count(), n / 64 + 1));
}

// Runs `per_source(worker, s)` for every source, worker k taking sources
// k, k + T, k + 2T, ... so that the split, and with it every sum, is the
// same from run to run. The searches of one source are small, so each runs
// on its own thread instead of spreading one product over all of them.
// Returns the first error in worker order. Every worker looks for a cancel
// before each of its sources.
template <class F>
CoreResult<void> for_each_source(uint64_t n, uint32_t workers, F per_source) {
  std::vector<CoreResult<void>> results(workers);
  CancelRelay relay;
  auto run = [&](uint32_t k) {
    for (uint64_t s = k; s < n; s += workers) {
      if (relay.requested()) {
        results[k] = err(cancelled_error());
        return;
      }
      auto r = per_source(k, s);
      if (!r.ok()) {
        results[k] = std::move(r);
        return;
      }
    }
  };
  DADAVID_TRY(run_workers(workers, run, &relay));
  for (auto& r : results)
    if (!r.ok()) return r;
  return {};
}

}  // namespace

CoreResult<ScoreMap> harmonic_centrality(const GraphMatrices& m, const CsrSnapshot&) {
  const uint64_t n = m.node_count;
  if (n == 0) return ScoreMap{};
  std::vector<double> scores(n, 0.0);
  const WorkerSearchDescriptors on_worker = DADAVID_TRY(WorkerSearchDescriptors::make());
  DADAVID_TRY(for_each_source(n, worker_count(n), [&](uint32_t, GrB_Index s) -> CoreResult<void> {
    LevelSearch search = DADAVID_TRY(LevelSearch::start(m, {s}, &on_worker));
    double score = 0.0;
    for (uint64_t L = 1; L <= n; ++L) {
      const auto next = DADAVID_TRY(search.find_next());
      if (next.empty()) break;
      const double step = 1.0 / static_cast<double>(L);
      for (size_t k = 0; k < next.size(); ++k) score += step;
      DADAVID_TRY(search.merge_next());
    }
    scores[s] = score;
    return {};
  }));
  return by_node_id(m, scores);
}

CoreResult<ScoreMap> betweenness_centrality(const GraphMatrices& m, const CsrSnapshot& snap) {
  const uint64_t n = m.node_count;
  if (n == 0) return ScoreMap{};
  // Each worker sums its sources' dependencies; the partial sums are then
  // added in worker order.
  const uint32_t workers = worker_count(n);
  std::vector<std::vector<double>> partial(workers, std::vector<double>(n, 0.0));
  std::vector<BrandesState> states;
  states.reserve(workers);
  for (uint32_t k = 0; k < workers; ++k) states.emplace_back(n);
  const WorkerSearchDescriptors on_worker = DADAVID_TRY(WorkerSearchDescriptors::make());
  DADAVID_TRY(for_each_source(n, workers, [&](uint32_t k, GrB_Index s) -> CoreResult<void> {
    BrandesState& st = states[k];
    st.reset();
    st.sigma[s] = 1;
    st.level[s] = 0;
    st.touched.push_back(s);
    st.levels.push_back({s});
    LevelSearch search = DADAVID_TRY(LevelSearch::start(m, {s}, &on_worker));
    for (int64_t L = 1; L <= static_cast<int64_t>(n); ++L) {
      auto next = DADAVID_TRY(search.find_next());
      if (next.empty()) break;
      for (GrB_Index w : next) {
        st.level[w] = L;
        st.touched.push_back(w);
      }
      st.levels.push_back(std::move(next));
      count_paths_into(st, snap, L);
      DADAVID_TRY(search.merge_next());
    }
    accumulate(st, s, partial[k]);
    return {};
  }));
  std::vector<double> bc(n, 0.0);
  for (const auto& p : partial)
    for (uint64_t i = 0; i < n; ++i) bc[i] += p[i];
  return by_node_id(m, bc);
}

CoreResult<std::vector<uint64_t>> degree_vector(const GrbContext& ctx, uint64_t n,
                                                const GrbVector& ones, const GrbMatrix& matrix) {
  GrbVector w = DADAVID_TRY(new_vector(ctx, GrB_INT32, n));
  DADAVID_TRY(grb_check(GrB_mxv(w.get(), nullptr, nullptr, GrB_PLUS_TIMES_SEMIRING_INT32,
                                matrix.get(), ones.get(), nullptr),
                        "GrB_mxv"));
  const auto t = DADAVID_TRY(vector_tuples_i32(w));
  std::vector<uint64_t> counts(n, 0);
  for (size_t k = 0; k < t.indices.size(); ++k)
    if (t.indices[k] < n) counts[t.indices[k]] = static_cast<uint64_t>(t.values[k]);
  return counts;
}

CoreResult<CountMap> degree_centrality(const GraphHandle& h, DegreeDirection direction) {
  CountMap out;
  DADAVID_TRY(with_synced_matrices(h, [&](const GraphMatrices* m) -> CoreResult<void> {
    if (!m) return err(matrices_not_initialized());
    const uint64_t n = m->node_count;
    if (n == 0) return {};
    std::vector<std::pair<GrB_Index, int32_t>> pairs(n);
    for (uint64_t i = 0; i < n; ++i) pairs[i] = {i, 1};
    GrbVector ones = DADAVID_TRY(vector_from_pairs(m->context, n, pairs));
    std::vector<uint64_t> outs(n, 0), ins(n, 0);
    if (direction != DegreeDirection::In)
      outs = DADAVID_TRY(degree_vector(m->context, n, ones, m->adjacency));
    if (direction != DegreeDirection::Out)
      ins = DADAVID_TRY(degree_vector(m->context, n, ones, m->adjacency_t));
    out.reserve(n);
    for (size_t j = 0; j < m->node_ids.size() && j < n; ++j)
      out.emplace(m->node_ids[j], outs[j] + ins[j]);
    return {};
  }));
  return out;
}

}  // namespace dadavid::core
