// The row pipeline driven directly with plans, over a synthetic graph of 1M
// nodes and (by default) 10M relationships:
//
// - a label scan, a filter on a column-cached property and a projection,
//   against the same reads done without rows (the ids of the label, one
//   column read per id, the comparison);
// - one hop from a node of degree 100k, from the adjacency snapshot and
//   from storage, against the snapshot's own hop listing;
// - `*1..3` from 256 sources of out-degree 3 (39 paths each), with and
//   without a path value.
//
// Reported per case: rows (or relationships) per second, heap allocations
// per output row, and the bytes an output row holds (its slots and any list
// it owns). DADAVID_BENCH_EDGES sets the number of filler relationships.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench_dir.h"
#include "bench_support.h"
#include "core/algo/seed_expansion.h"
#include "core/columns/column_reads.h"
#include "core/graph_handle.h"
#include "core/snapshot/publish.h"
#include "core/snapshot/rebuild.h"
#include "core/store/insert_cache.h"
#include "core/store/reads.h"
#include "core/store/writes.h"
#include "cypher/entry/query_entry.h"
#include "cypher/eval/eval_context.h"
#include "cypher/exec/row/lower.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"
#include "cypher/plan/row_schema_build.h"
#include "row_bench_support.h"

namespace dadavid::cypher {
namespace {

using bench_rows::pull_all;
using bench_rows::Pulled;
using bench_rows::row_bytes;
using bench_rows::schema_of;

constexpr uint64_t kNodes = 1'000'000;
constexpr uint64_t kHubDegree = 100'000;
constexpr uint64_t kTreeNodes = 100'000;  // the first nodes, out-degree 3 under type K
constexpr size_t kPathSources = 256;

uint64_t filler_edges() {
  const char* v = std::getenv("DADAVID_BENCH_EDGES");
  return v ? std::strtoull(v, nullptr, 10) : 10'000'000 - kHubDegree - 3 * kTreeNodes;
}

class Graph {
 public:
  static Graph& get() {
    static Graph g;
    return g;
  }
  const core::GraphHandle& handle() const { return *handle_; }
  uint64_t hub() const { return hub_; }
  const std::vector<uint64_t>& path_sources() const { return path_sources_; }

  void snapshot_current() { bench_rows::must(core::ensure_csr(*handle_)); }
  // One noted write the snapshot has not taken in: small expansions then
  // read the stored adjacency.
  void snapshot_lagging() {
    std::lock_guard lock(*handle_->write_lock);
    core::publish_write(*handle_, core::WriteDelta{}, 1);
  }

 private:
  Graph() {
    handle_ = core::open_graph(dir_.path(), {16}).value();
    const core::GraphStorage& s = *handle_->storage;
    auto start = std::chrono::steady_clock::now();
    std::vector<uint64_t> ids;
    ids.reserve(kNodes);
    bench_rows::write(*handle_, [&](core::lmdb::Txn& txn) {
      core::InsertCache cache;
      for (uint64_t i = 0; i < kNodes; ++i) {
        json::Value props = json::Value::object({{"age", static_cast<uint64_t>(i % 90)}});
        ids.push_back(core::insert_node(s, txn, {"P"}, props, &cache).value());
      }
      hub_ = core::insert_node(s, txn, {"Hub"}, json::Value::empty_object(), &cache).value();
    });
    bench_rows::write(*handle_, [&](core::lmdb::Txn& txn) {
      for (uint64_t i = 0; i < kHubDegree; ++i)
        bench_rows::must(
            core::insert_edge(s, txn, hub_, ids[i * 7 % kNodes], "T", json::Value::empty_object()));
      for (uint64_t i = 0; i < kTreeNodes; ++i)
        for (uint64_t k = 1; k <= 3; ++k)
          bench_rows::must(core::insert_edge(s, txn, ids[i], ids[(i * 3 + k) % kTreeNodes], "K",
                                             json::Value::empty_object()));
    });
    std::mt19937_64 rng(42);
    const uint64_t filler = filler_edges();
    for (uint64_t done = 0; done < filler;) {
      const uint64_t chunk = std::min<uint64_t>(filler - done, 1'000'000);
      bench_rows::write(*handle_, [&](core::lmdb::Txn& txn) {
        for (uint64_t i = 0; i < chunk; ++i)
          bench_rows::must(core::insert_edge(s, txn, ids[rng() % kNodes], ids[rng() % kNodes], "Z",
                                             json::Value::empty_object()));
      });
      done += chunk;
    }
    for (size_t i = 0; i < kPathSources; ++i) path_sources_.push_back(ids[i * 97 % kTreeNodes]);
    // The scan's filter reads through built property columns.
    bench_rows::build_snapshot_and_columns(*handle_);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "setup: %llu nodes, %llu relationships in %.1f s\n",
                 static_cast<unsigned long long>(kNodes + 1),
                 static_cast<unsigned long long>(kHubDegree + 3 * kTreeNodes + filler), secs);
  }

  dadavid::bench::BenchDir dir_{"bench-row-pipeline"};
  std::shared_ptr<core::GraphHandle> handle_;
  uint64_t hub_ = 0;
  std::vector<uint64_t> path_sources_;
};

PlanPtr plan_text(std::string_view text) {
  auto parsed = parse_query(text).value();
  auto* q = parsed.statement->get_if<Statement::Query>();
  PlanPtr plan = convert_initial_plan(*build_initial_plan(*q).value());
  return optimize_plan(std::move(plan), &Graph::get().handle(), true, true);
}

void report(benchmark::State& state, uint64_t rows, uint64_t allocs, size_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["allocs/row"] = benchmark::Counter(
      static_cast<double>(allocs) / static_cast<double>(std::max<uint64_t>(rows, 1)));
  state.counters["bytes/row"] = benchmark::Counter(static_cast<double>(bytes));
}

void BM_ScanFilterProject(benchmark::State& state) {
  Graph& g = Graph::get();
  PlanPtr plan = plan_text("MATCH (n:P) WHERE n.age > 44 RETURN n.age AS age");
  RowSchemaPtr schema = schema_of(*plan);
  PullContext ctx(g.handle(), Value(), schema);
  uint64_t rows = 0, allocs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    EntityCachesScope caches;
    StatePtr root = lower_plan(*plan);
    const uint64_t a0 = bench::allocations();
    Pulled p = pull_all(*root, ctx);
    allocs += bench::allocations() - a0;
    rows += kNodes;  // every scanned row passes through the filter
    bytes = p.bytes;
    benchmark::DoNotOptimize(p.rows);
  }
  report(state, rows, allocs, bytes);
}

// The same reads without rows: the label's ids, one property read per id,
// the comparison, the kept values gathered.
void BM_ScanFilterProject_Direct(benchmark::State& state) {
  Graph& g = Graph::get();
  uint64_t rows = 0, allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = bench::allocations();
    std::vector<uint64_t> ids = core::nodes_with_label(g.handle().store(), "P").value();
    std::vector<json::Value> kept;
    for (uint64_t id : ids) {
      std::optional<json::Value> v = core::get_node_property(g.handle(), id, "age").value();
      if (v && v->is_u64() && v->as_u64() > 44) kept.push_back(std::move(*v));
    }
    allocs += bench::allocations() - a0;
    rows += ids.size();
    benchmark::DoNotOptimize(kept.data());
  }
  report(state, rows, allocs, 0);
}

StatePtr expand_from(const std::vector<uint64_t>& sources, const RowSchemaPtr& schema,
                     ExpandHop hop) {
  RowBatch rows;
  for (uint64_t id : sources) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "x", Slot::node(id));
  }
  ExpandState s;
  s.hop = std::move(hop);
  s.input = make_row_source(std::move(rows));
  return make_state(std::move(s));
}

RowSchemaPtr expand_schema(bool with_path) {
  auto s = std::make_shared<RowSchema>();
  for (auto n : {"x", "r", "y"}) register_row_variable(*s, n);
  if (with_path)
    for (auto n : {"_path_x", "_path_y"}) register_row_variable(*s, n);
  return s;
}

ExpandHop hop(std::string type, uint64_t max_hops, bool path) {
  ExpandHop h;
  h.src_var = "x";
  h.rel_var = "r";
  h.dst_var = "y";
  h.rel_type = std::move(type);
  h.max_hops = max_hops;
  h.is_var_length = max_hops != 1;
  h.needs_path = path;
  return h;
}

void run_hub_hop(benchmark::State& state, bool from_snapshot) {
  Graph& g = Graph::get();
  if (from_snapshot) {
    g.snapshot_current();
  } else {
    g.snapshot_lagging();
  }
  RowSchemaPtr schema = expand_schema(false);
  PullContext ctx(g.handle(), Value(), schema);
  uint64_t rows = 0, allocs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    StatePtr root = expand_from({g.hub()}, schema, hop("T", 1, false));
    const uint64_t a0 = bench::allocations();
    Pulled p = pull_all(*root, ctx);
    allocs += bench::allocations() - a0;
    rows += p.rows;
    bytes = p.bytes;
  }
  if (rows != state.iterations() * kHubDegree) state.SkipWithError("wrong row count");
  report(state, rows, allocs, bytes);
}
void BM_Expand1Hop_Snapshot(benchmark::State& state) {
  run_hub_hop(state, true);
}
void BM_Expand1Hop_Storage(benchmark::State& state) {
  run_hub_hop(state, false);
}

// The snapshot's own listing of the hub's relationships: the floor of the
// expansion above.
void BM_Hop_Direct_Snapshot(benchmark::State& state) {
  Graph& g = Graph::get();
  g.snapshot_current();
  uint64_t rows = 0, allocs = 0;
  const std::vector<uint64_t> sources{g.hub()};
  for (auto _ : state) {
    const uint64_t a0 = bench::allocations();
    auto hops = core::expand_one_hop_typed(g.handle(), sources, std::string("T"), 0).value();
    allocs += bench::allocations() - a0;
    rows += hops.size();
    benchmark::DoNotOptimize(hops.data());
  }
  report(state, rows, allocs, sizeof(core::HopEdge));
}

void run_var_length(benchmark::State& state, bool path) {
  Graph& g = Graph::get();
  g.snapshot_current();
  RowSchemaPtr schema = expand_schema(path);
  PullContext ctx(g.handle(), Value(), schema);
  uint64_t rows = 0, allocs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    EntityCachesScope caches;
    StatePtr root = expand_from(g.path_sources(), schema, hop("K", 3, path));
    const uint64_t a0 = bench::allocations();
    Pulled p = pull_all(*root, ctx);
    allocs += bench::allocations() - a0;
    rows += p.rows;
    bytes = p.bytes;
  }
  if (rows != state.iterations() * kPathSources * 39) state.SkipWithError("wrong path count");
  report(state, rows, allocs, bytes);
}
void BM_VarLength1to3(benchmark::State& state) {
  run_var_length(state, false);
}
void BM_VarLength1to3_Path(benchmark::State& state) {
  run_var_length(state, true);
}

BENCHMARK(BM_ScanFilterProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFilterProject_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expand1Hop_Snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expand1Hop_Storage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hop_Direct_Snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarLength1to3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarLength1to3_Path)->Unit(benchmark::kMillisecond);

void print_summary(const bench::MedianCollector& c) {
  std::printf("\n%-30s %14s %12s %10s\n", "case (median)", "rows/s", "allocs/row", "bytes/row");
  for (const char* name : {"BM_ScanFilterProject", "BM_ScanFilterProject_Direct",
                           "BM_Expand1Hop_Snapshot", "BM_Expand1Hop_Storage",
                           "BM_Hop_Direct_Snapshot", "BM_VarLength1to3", "BM_VarLength1to3_Path"}) {
    double rate = c.counter(name, "rows/s");
    if (rate < 0) {
      std::printf("%-30s %14s\n", name, "not run");
      continue;
    }
    std::printf("%-30s %14.0f %12.2f %10.0f\n", name, rate, c.counter(name, "allocs/row"),
                c.counter(name, "bytes/row"));
  }
  auto ratio = [&](const char* what, const char* a, const char* b) {
    double x = c.counter(a, "rows/s"), y = c.counter(b, "rows/s");
    if (x > 0 && y > 0) std::printf("%-46s %8.2fx\n", what, y / x);
  };
  std::printf("\n");
  ratio("scan/filter/project: direct reads vs pipeline", "BM_ScanFilterProject",
        "BM_ScanFilterProject_Direct");
  ratio("one hop: snapshot listing vs pipeline", "BM_Expand1Hop_Snapshot",
        "BM_Hop_Direct_Snapshot");
  ratio("one hop: pipeline on snapshot vs on storage", "BM_Expand1Hop_Storage",
        "BM_Expand1Hop_Snapshot");
  ratio("*1..3: without path vs with path", "BM_VarLength1to3_Path", "BM_VarLength1to3");
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  dadavid::cypher::Graph::get();
  return dadavid::bench::run_with_medians(argc, argv, dadavid::cypher::print_summary);
}
