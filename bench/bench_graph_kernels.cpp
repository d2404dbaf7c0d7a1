// The graph kernels on a synthetic graph read from a file, one Google
// Benchmark per kernel; bench_graph_kernels.py writes the graph, runs this
// program and python-igraph on the same graph alternately and prints the
// table.
//
//   DADAVID_BENCH_GRAPH=<big graph file> DADAVID_BENCH_SMALL=<small graph file>
//     bench_graph_kernels [google benchmark flags]
//
// A graph file is n (u64), m (u64), then m (source u32, target u32) pairs
// and m weights (f64). Without the variables a small random graph is made
// here, so the program also runs on its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>

#include "core/algo/centralities.h"
#include "core/algo/communities.h"
#include "core/algo/level_search.h"
#include "core/algo/pagerank.h"
#include "core/algo/shortest_paths.h"
#include "core/algo/triangles.h"
#include "core/csr/csr_builder.h"
#include "core/graphblas/graph_matrices.h"
#include "core/graphblas/thread_count.h"
#include "core/store/adj_entry.h"

namespace dadavid::core {
namespace {

struct EdgeList {
  uint64_t n = 0;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<double> weights;
};

EdgeList read_graph(const char* env, uint64_t n_default, uint64_t m_default) {
  EdgeList g;
  if (const char* path = std::getenv(env)) {
    std::ifstream in(path, std::ios::binary);
    uint64_t m = 0;
    in.read(reinterpret_cast<char*>(&g.n), 8);
    in.read(reinterpret_cast<char*>(&m), 8);
    g.edges.resize(m);
    g.weights.resize(m);
    in.read(reinterpret_cast<char*>(g.edges.data()), static_cast<std::streamsize>(m * 8));
    in.read(reinterpret_cast<char*>(g.weights.data()), static_cast<std::streamsize>(m * 8));
    if (!in) std::fprintf(stderr, "short graph file %s\n", path), std::exit(1);
    return g;
  }
  std::mt19937_64 rng(7);
  g.n = n_default;
  for (uint64_t k = 0; k < m_default; ++k) {
    g.edges.emplace_back(rng() % g.n, rng() % g.n);
    g.weights.push_back(1.0 + static_cast<double>(rng() % 100) / 10.0);
  }
  return g;
}

// The snapshot through the one assembly path the store uses: node ids are
// the positions, edge ids the list positions.
CsrSnapshot snapshot_of(const EdgeList& g) {
  std::vector<NodeId> ids(g.n);
  std::iota(ids.begin(), ids.end(), NodeId{0});
  std::vector<uint64_t> order(g.edges.size());
  std::iota(order.begin(), order.end(), uint64_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](uint64_t a, uint64_t b) { return g.edges[a].first < g.edges[b].first; });
  CsrBuilder b = CsrBuilder::start(ids, g.edges.size()).value();
  for (uint64_t k : order) {
    const auto bytes = adj_entry_bytes({0, g.edges[k].second, k});
    (void)b.add_pair(g.edges[k].first, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }
  CsrSnapshot snap = std::move(b).finish();
  std::vector<double> w(g.edges.size());
  for (uint64_t p = 0; p < w.size(); ++p) w[p] = g.weights[snap.out_edge_ids[p]];
  snap.out_weights = std::move(w);
  return snap;
}

struct Loaded {
  CsrSnapshot snap;
  std::unique_ptr<GraphMatrices> matrices;
};

Loaded& big() {
  static Loaded l = [] {
    Loaded x{snapshot_of(read_graph("DADAVID_BENCH_GRAPH", 100'000, 1'000'000)), nullptr};
    x.matrices = build_matrices(x.snap, true, true, 0).value();
    return x;
  }();
  return l;
}

Loaded& small() {
  static Loaded l = [] {
    Loaded x{snapshot_of(read_graph("DADAVID_BENCH_SMALL", 2'000, 10'000)), nullptr};
    x.matrices = build_matrices(x.snap, false, false, 0).value();
    return x;
  }();
  return l;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_MatrixBuild(benchmark::State& state) {
  const CsrSnapshot& snap = big().snap;
  for (auto _ : state) {
    auto m = build_matrices(snap, false, false, 0);
    benchmark::DoNotOptimize(m);
  }
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["snapshot_mb"] = static_cast<double>(snap.memory_bytes()) / (1 << 20);
}

void BM_PageRank20(benchmark::State& state) {
  Loaded& g = big();
  for (auto _ : state) benchmark::DoNotOptimize(page_rank_iterate(20, 0.85f, *g.matrices, g.snap));
}

void BM_WeaklyConnected(benchmark::State& state) {
  Loaded& g = big();
  for (auto _ : state) benchmark::DoNotOptimize(weakly_connected_components_on(*g.matrices));
}

void BM_StronglyConnected(benchmark::State& state) {
  Loaded& g = big();
  for (auto _ : state) benchmark::DoNotOptimize(strongly_connected_components(g.snap));
}

void BM_Triangles(benchmark::State& state) {
  const uint32_t threads = resolve_thread_count(0);
  Loaded& g = big();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        count_triangles_in(g.snap, {}, {}, {}, {nullptr, nullptr, nullptr}, threads).value());
}

// A whole breadth-first search from node 0, every level.
void BM_Bfs(benchmark::State& state) {
  Loaded& g = big();
  for (auto _ : state) {
    LevelSearch s = LevelSearch::start(*g.matrices, {0}).value();
    uint64_t reached = 1;
    for (;;) {
      const auto next = s.find_next().value();
      if (next.empty()) break;
      reached += next.size();
      (void)s.merge_next();
    }
    state.counters["reached"] = static_cast<double>(reached);
  }
}

// Distances from node 0 to every node by edge weight.
void BM_WeightedDistances(benchmark::State& state) {
  Loaded& g = big();
  for (auto _ : state) benchmark::DoNotOptimize(weighted_distances(*g.matrices, 0));
}

void BM_Harmonic(benchmark::State& state) {
  Loaded& g = small();
  for (auto _ : state) benchmark::DoNotOptimize(harmonic_centrality(*g.matrices, g.snap));
}

void BM_Betweenness(benchmark::State& state) {
  Loaded& g = small();
  for (auto _ : state) benchmark::DoNotOptimize(betweenness_centrality(*g.matrices, g.snap));
}

BENCHMARK(BM_MatrixBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PageRank20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WeaklyConnected)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StronglyConnected)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Triangles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Bfs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WeightedDistances)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Harmonic)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Betweenness)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace dadavid::core

BENCHMARK_MAIN();
