// The hash join of the row pipeline with 100k build rows and 1M probe rows,
// each probe row joining exactly one build row (1M output rows), against a
// plain std::unordered_multimap join of the same keys that makes the same
// 1M (probe, build) pairs:
//
// - node keys: the build side scans 100k nodes; the probe side is the same
//   nodes (its scan restricted to what the build side found) each unwound
//   ten times; the reference joins the node ids;
// - value keys: the build side unwinds the integers 0..99999, the probe
//   side 0..999999 modulo 100000; the reference joins the integers.
//
// The probe side alone (the same plan pulled without the join) shows how
// much of the join's time is the probe pipeline itself. Reported: probe
// rows per second, heap allocations per output row and the bytes an output
// row holds (a reference pair: 16).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "bench_dir.h"
#include "bench_support.h"
#include "core/graph_handle.h"
#include "core/store/insert_cache.h"
#include "core/store/reads.h"
#include "core/store/writes.h"
#include "cypher/eval/eval_context.h"
#include "cypher/exec/row/lower.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/plan/row_schema_build.h"
#include "row_bench_support.h"

namespace dadavid::cypher {
namespace {

using bench_rows::pull_all;
using bench_rows::Pulled;
using bench_rows::row_bytes;
using bench_rows::schema_of;

using LP = LogicalPlan;

constexpr uint64_t kBuildRows = 100'000;
constexpr uint64_t kProbeRows = 1'000'000;

class Graph {
 public:
  static Graph& get() {
    static Graph g;
    return g;
  }
  const core::GraphHandle& handle() const { return *handle_; }
  const std::vector<uint64_t>& ids() const { return ids_; }

 private:
  Graph() {
    handle_ = core::open_graph(dir_.path(), {4}).value();
    const core::GraphStorage& s = *handle_->storage;
    core::lmdb::Txn txn = core::begin_write(s).value();
    core::InsertCache cache;
    for (uint64_t i = 0; i < kBuildRows; ++i)
      ids_.push_back(core::insert_node(s, txn, {"B"}, json::Value::empty_object(), &cache).value());
    if (!txn.commit().ok()) std::abort();
  }

  dadavid::bench::BenchDir dir_{"bench-hash-join"};
  std::shared_ptr<core::GraphHandle> handle_;
  std::vector<uint64_t> ids_;
};

ExprPtr expr(std::string_view text) {
  return parse_expression(text).value();
}
PlanPtr single() {
  return make_plan(LP::SingleRow{});
}
PlanPtr unwind(PlanPtr input, std::string_view list, std::string var) {
  return make_plan(LP::Unwind{std::move(input), expr(list), std::move(var)});
}

// The probe and build plans of each key kind.
PlanPtr probe_plan(bool node_keys) {
  if (node_keys) return unwind(make_plan(LP::LabelScan{"x", std::nullopt}), "range(1, 10)", "k");
  LP::Project p;
  p.input = unwind(single(), "range(0, 999999)", "i");
  p.items.push_back(ProjectionItem{expr("i % 100000"), std::string("x")});
  p.is_barrier = true;
  return make_plan(std::move(p));
}
PlanPtr build_plan(bool node_keys) {
  if (node_keys) return make_plan(LP::LabelScan{"x", std::string("B")});
  return unwind(single(), "range(0, 99999)", "x");
}
PlanPtr join_plan(bool node_keys) {
  return make_plan(LP::HashJoin{probe_plan(node_keys), build_plan(node_keys)});
}

void report(benchmark::State& state, uint64_t probe_rows, uint64_t out_rows, uint64_t allocs,
            size_t bytes) {
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(probe_rows), benchmark::Counter::kIsRate);
  state.counters["allocs/row"] = benchmark::Counter(
      static_cast<double>(allocs) / static_cast<double>(std::max<uint64_t>(out_rows, 1)));
  state.counters["bytes/row"] = benchmark::Counter(static_cast<double>(bytes));
}

void run_join(benchmark::State& state, bool node_keys) {
  Graph& g = Graph::get();
  PlanPtr plan = join_plan(node_keys);
  PullContext ctx(g.handle(), Value(), schema_of(*plan));
  uint64_t probe = 0, out = 0, allocs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    EntityCachesScope caches;
    const uint64_t a0 = bench::allocations();
    StatePtr root = lower_plan(*plan);
    Pulled p = pull_all(*root, ctx);
    allocs += bench::allocations() - a0;
    if (p.rows != kProbeRows) state.SkipWithError("wrong join size");
    probe += kProbeRows;
    out += p.rows;
    bytes = p.bytes;
  }
  report(state, probe, out, allocs, bytes);
}

// The probe plan alone, its scan restricted as the join restricts it.
void run_probe_side(benchmark::State& state, bool node_keys) {
  Graph& g = Graph::get();
  PlanPtr plan = probe_plan(node_keys);
  ScanRestrictions restrictions;
  if (node_keys) restrictions["x"].insert(g.ids().begin(), g.ids().end());
  PullContext ctx(g.handle(), Value(), schema_of(*plan));
  uint64_t rows = 0, allocs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    EntityCachesScope caches;
    const uint64_t a0 = bench::allocations();
    StatePtr root = lower_plan(*plan, restrictions);
    Pulled p = pull_all(*root, ctx);
    allocs += bench::allocations() - a0;
    if (p.rows != kProbeRows) state.SkipWithError("wrong probe size");
    rows += p.rows;
    bytes = p.bytes;
  }
  report(state, rows, rows, allocs, bytes);
}

// The same keys joined by a multimap: the build keys with their row number,
// then every probe key looked up and each (probe, build) pair kept.
void run_reference(benchmark::State& state, bool node_keys) {
  Graph& g = Graph::get();
  std::vector<uint64_t> build, probe;
  for (uint64_t i = 0; i < kBuildRows; ++i) build.push_back(node_keys ? g.ids()[i] : i);
  for (uint64_t i = 0; i < kProbeRows; ++i)
    probe.push_back(node_keys ? g.ids()[i / 10] : i % kBuildRows);
  uint64_t rows = 0, allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = bench::allocations();
    std::unordered_multimap<uint64_t, uint64_t> table;
    for (uint64_t i = 0; i < build.size(); ++i) table.emplace(build[i], i);
    std::vector<std::pair<uint64_t, uint64_t>> joined;
    for (uint64_t key : probe) {
      auto [lo, hi] = table.equal_range(key);
      for (auto it = lo; it != hi; ++it) joined.emplace_back(key, it->second);
    }
    allocs += bench::allocations() - a0;
    if (joined.size() != kProbeRows) state.SkipWithError("wrong reference size");
    rows += probe.size();
    benchmark::DoNotOptimize(joined.data());
  }
  report(state, rows, rows, allocs, sizeof(std::pair<uint64_t, uint64_t>));
}

void BM_HashJoin_NodeKeys(benchmark::State& s) {
  run_join(s, true);
}
void BM_ProbeSide_NodeKeys(benchmark::State& s) {
  run_probe_side(s, true);
}
void BM_Multimap_NodeKeys(benchmark::State& s) {
  run_reference(s, true);
}
void BM_HashJoin_ValueKeys(benchmark::State& s) {
  run_join(s, false);
}
void BM_ProbeSide_ValueKeys(benchmark::State& s) {
  run_probe_side(s, false);
}
void BM_Multimap_ValueKeys(benchmark::State& s) {
  run_reference(s, false);
}

BENCHMARK(BM_HashJoin_NodeKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeSide_NodeKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multimap_NodeKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashJoin_ValueKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeSide_ValueKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multimap_ValueKeys)->Unit(benchmark::kMillisecond);

void print_summary(const bench::MedianCollector& c) {
  std::printf("\n%-26s %14s %12s %10s\n", "case (median)", "probe rows/s", "allocs/row",
              "bytes/row");
  const char* names[] = {"BM_HashJoin_NodeKeys",   "BM_ProbeSide_NodeKeys",
                         "BM_Multimap_NodeKeys",   "BM_HashJoin_ValueKeys",
                         "BM_ProbeSide_ValueKeys", "BM_Multimap_ValueKeys"};
  for (const char* name : names) {
    const double rate = c.counter(name, "rows/s");
    if (rate < 0) {
      std::printf("%-26s %14s\n", name, "not run");
      continue;
    }
    std::printf("%-26s %14.0f %12.2f %10.0f\n", name, rate, c.counter(name, "allocs/row"),
                c.counter(name, "bytes/row"));
  }
  std::printf("\n");
  for (const char* keys : {"NodeKeys", "ValueKeys"}) {
    const std::string join = std::string("BM_HashJoin_") + keys;
    const double t_join = c.ns(join), t_probe = c.ns(std::string("BM_ProbeSide_") + keys),
                 t_ref = c.ns(std::string("BM_Multimap_") + keys);
    if (t_join > 0 && t_ref > 0)
      std::printf("%-10s join / multimap time: %6.2fx   join minus probe side / multimap: %6.2fx\n",
                  keys, t_join / t_ref, t_probe > 0 ? (t_join - t_probe) / t_ref : -1.0);
  }
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  dadavid::cypher::Graph::get();
  return dadavid::bench::run_with_medians(argc, argv, dadavid::cypher::print_summary);
}
