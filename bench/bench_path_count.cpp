// Two-hop path counting on the adjacency snapshot, serial against four
// worker threads, over 20k nodes and 1M relationships (well above the size
// from which the counting leaf splits the work), and the PathCount leaf
// itself, which picks its worker count from the thread setting. Reported:
// relationships walked per second (each is read once as an incoming and
// once as an outgoing entry of its middle node), in wall-clock time, since
// the workers' time is not the calling thread's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "bench_dir.h"
#include "bench_support.h"
#include "core/graph_handle.h"
#include "core/snapshot/rebuild.h"
#include "core/store/insert_cache.h"
#include "core/store/writes.h"
#include "cypher/exec/row/count_support.h"
#include "cypher/exec/row/leaf.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

constexpr uint64_t kNodes = 20'000;
constexpr uint64_t kEdges = 1'000'000;

class Graph {
 public:
  static Graph& get() {
    static Graph g;
    return g;
  }
  const core::GraphHandle& handle() const { return *handle_; }
  core::SnapshotPtr snapshot() const { return core::load_snapshot(*handle_); }

 private:
  Graph() {
    handle_ = core::open_graph(dir_.path(), {4}).value();
    const core::GraphStorage& s = *handle_->storage;
    core::lmdb::Txn txn = core::begin_write(s).value();
    core::InsertCache cache;
    std::vector<uint64_t> ids;
    for (uint64_t i = 0; i < kNodes; ++i)
      ids.push_back(core::insert_node(s, txn, {"P"}, json::Value::empty_object(), &cache).value());
    std::mt19937_64 rng(5);
    for (uint64_t i = 0; i < kEdges; ++i)
      if (!core::insert_edge(s, txn, ids[rng() % kNodes], ids[rng() % kNodes], "T",
                             json::Value::empty_object())
               .ok())
        std::abort();
    if (!txn.commit().ok()) std::abort();
    if (!core::ensure_csr(*handle_).ok()) std::abort();
  }

  dadavid::bench::BenchDir dir_{"bench-path-count"};
  std::shared_ptr<core::GraphHandle> handle_;
};

void report(benchmark::State& state, uint64_t walked) {
  state.counters["rels/s"] =
      benchmark::Counter(static_cast<double>(walked), benchmark::Counter::kIsRate);
}

void run_kernel(benchmark::State& state, size_t workers) {
  const core::SnapshotPtr snap = Graph::get().snapshot();
  core::PathCountSpec spec;
  spec.snapshot = snap.get();
  uint64_t walked = 0, expected = 0;
  for (auto _ : state) {
    auto count = count_two_hop_paths(spec, workers);
    if (!count.ok()) state.SkipWithError("count failed");
    if (expected == 0) expected = *count;
    if (*count != expected) state.SkipWithError("counts differ");
    walked += kEdges;
    benchmark::DoNotOptimize(*count);
  }
  report(state, walked);
}

void BM_TwoHopCount_1Thread(benchmark::State& s) {
  run_kernel(s, 1);
}
void BM_TwoHopCount_4Threads(benchmark::State& s) {
  run_kernel(s, 4);
}

// The leaf: types resolved, snapshot checked, workers from the setting.
void BM_PathCountLeaf(benchmark::State& state) {
  Graph& g = Graph::get();
  PullContext ctx(g.handle(), Value(), std::make_shared<RowSchema>());
  const LogicalPlan plan(LP::PathCount{{std::string("T"), std::string("T")}, {}, {}, "n"});
  uint64_t walked = 0;
  for (auto _ : state) {
    auto rows = eval_leaf(plan, ctx);
    if (!rows.ok()) state.SkipWithError("leaf failed");
    walked += kEdges;
  }
  report(state, walked);
}

BENCHMARK(BM_TwoHopCount_1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoHopCount_4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PathCountLeaf)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_summary(const bench::MedianCollector& c) {
  std::printf("\n%-26s %14s\n", "case (median)", "rels/s");
  for (const char* name : {"BM_TwoHopCount_1Thread", "BM_TwoHopCount_4Threads", "BM_PathCountLeaf"})
    std::printf("%-26s %14.0f\n", name, c.counter(name, "rels/s"));
  const double one = c.counter("BM_TwoHopCount_1Thread", "rels/s"),
               four = c.counter("BM_TwoHopCount_4Threads", "rels/s");
  if (one > 0 && four > 0) std::printf("\n4 threads / 1 thread rate: %.2fx\n", four / one);
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  dadavid::cypher::Graph::get();
  return dadavid::bench::run_with_medians(argc, argv, dadavid::cypher::print_summary);
}
