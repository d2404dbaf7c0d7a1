// The fused expand-filter over one hop from a node of degree 100k, keeping
// the targets whose age passes a comparison with a constant (half of them),
// against the same plan lowered without the fusion (the filter over the
// expansion) and against the direct reads (the hop's listing, one property
// gather, the comparison). Reported: candidates per second, heap
// allocations per candidate and the bytes a kept row holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "bench_dir.h"
#include "bench_support.h"
#include "core/algo/seed_expansion.h"
#include "core/columns/column_reads.h"
#include "core/graph_handle.h"
#include "core/snapshot/rebuild.h"
#include "core/store/insert_cache.h"
#include "core/store/writes.h"
#include "cypher/eval/eval_context.h"
#include "cypher/exec/row/lower.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/row_schema_build.h"
#include "row_bench_support.h"

namespace dadavid::cypher {
namespace {

using bench_rows::row_bytes;

using LP = LogicalPlan;

// The count works out to 100000 / 90 = 1111 full age cycles with 45 passing targets each, so
// 49995. The remaining 10 targets have ages 0 to 9 and add nothing. A change to the modulus or the
// threshold has to be made here too, or run() reports a wrong row count.
constexpr uint64_t kDegree = 100'000;
// Target i has age i % 90; ages 45 to 89 pass.
constexpr uint64_t kKept = kDegree / 90 * 45 + (kDegree % 90 > 45 ? kDegree % 90 - 45 : 0);

// One store shared by all cases, built on the first get() and kept until the process exits. dir_
// is declared before handle_ so that the path exists when the graph is opened and the handle is
// released before the directory object is destroyed.
class Graph {
 public:
  static Graph& get() {
    static Graph g;
    return g;
  }
  const core::GraphHandle& handle() const { return *handle_; }
  uint64_t hub() const { return hub_; }

 private:
  Graph() {
    handle_ = core::open_graph(dir_.path(), {4}).value();
    const core::GraphStorage& s = *handle_->storage;
    core::lmdb::Txn txn = core::begin_write(s).value();
    core::InsertCache cache;
    // The hub goes in first because every edge below needs its id as the source.
    hub_ = core::insert_node(s, txn, {"Hub"}, json::Value::empty_object(), &cache).value();
    for (uint64_t i = 0; i < kDegree; ++i) {
      json::Value props = json::Value::object({{"age", static_cast<uint64_t>(i % 90)}});
      const uint64_t t = core::insert_node(s, txn, {"P"}, props, &cache).value();
      if (!core::insert_edge(s, txn, hub_, t, "T", json::Value::empty_object()).ok()) std::abort();
    }
    // The commit has to come before the snapshot build, since LMDB shows uncommitted writes only
    // to the transaction that made them.
    if (!txn.commit().ok()) std::abort();
    bench_rows::build_snapshot_and_columns(*handle_);
  }

  dadavid::bench::BenchDir dir_{"bench-expand-filter"};
  std::shared_ptr<core::GraphHandle> handle_;
  uint64_t hub_ = 0;
};

// Only one node has the label Hub, so the scan gives one source row and the filter sees exactly
// kDegree expanded rows.
PlanPtr filtered_hop() {
  LP::Expand e;
  e.input = make_plan(LP::LabelScan{"x", std::string("Hub")});
  e.src_var = "x";
  e.rel_var = "r";
  e.dst_var = "y";
  e.rel_type = "T";
  return make_plan(
      LP::Filter{make_plan(std::move(e)),
                 FilterExpr::comparison(FilterKind::Gt, parse_expression("y.age").value(),
                                        parse_expression("44").value())});
}

// The rate counts candidates, not kept rows, and kIsRate divides it by the elapsed time. The
// maximum with 1 avoids a division by zero when no iteration ran.
void report(benchmark::State& state, uint64_t candidates, uint64_t allocs, size_t bytes) {
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kIsRate);
  state.counters["allocs/row"] = benchmark::Counter(
      static_cast<double>(allocs) / static_cast<double>(std::max<uint64_t>(candidates, 1)));
  state.counters["bytes/row"] = benchmark::Counter(static_cast<double>(bytes));
}

// Plan, schema and context are made once outside the timed loop. Lowering is repeated inside it,
// so its time and allocations count in both variants.
void run(benchmark::State& state, bool fused) {
  Graph& g = Graph::get();
  PlanPtr plan = filtered_hop();
  auto schema = std::make_shared<RowSchema>();
  build_row_schema(*schema, *plan);
  PullContext ctx(g.handle(), Value(), schema);
  uint64_t candidates = 0, allocs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    // Opened before the allocation count is read, so what the scope itself allocates on entry is
    // left out.
    EntityCachesScope caches;
    const uint64_t a0 = bench::allocations();
    StatePtr root;
    if (fused) {
      root = lower_plan(*plan);
    } else {
      // Lowers only the filter's input and puts the filter state on top by hand, so lower_plan
      // never sees the filter and the expansion together. The expression is cloned because the
      // plan is used again in the next iteration.
      const auto& f = *plan->get_if<LP::Filter>();
      FilterState s;
      s.expression = clone_filter_expr(f.expression);
      s.input = lower_plan(*f.input);
      root = make_state(std::move(s));
    }
    uint64_t kept = 0;
    for (;;) {
      auto b = next_batch(*root, ctx);
      if (!b.ok()) {
        std::fprintf(stderr, "pull failed: %s\n", b.error().c_str());
        std::abort();
      }
      // An empty batch marks the end of the rows.
      if (b->empty()) break;
      // Measures the first row of the iteration only; the figure is a sample, not an average.
      if (kept == 0) bytes = row_bytes(b->front());
      kept += b->size();
    }
    allocs += bench::allocations() - a0;
    if (kept != kKept) state.SkipWithError("wrong row count");
    candidates += kDegree;
  }
  report(state, candidates, allocs, bytes);
}

void BM_ExpandFilter_Fused(benchmark::State& s) {
  run(s, true);
}
void BM_ExpandFilter_Unfused(benchmark::State& s) {
  run(s, false);
}

// The hop's listing, one gather of the targets' ages, the comparison.
void BM_ExpandFilter_Direct(benchmark::State& state) {
  Graph& g = Graph::get();
  uint64_t candidates = 0, allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = bench::allocations();
    auto hop = core::expand_one_hop_typed(g.handle(), {g.hub()}, std::string("T"), 0).value();
    std::vector<uint64_t> targets;
    targets.reserve(hop.size());
    for (const core::HopEdge& h : hop) targets.push_back(h.neighbour);
    // ages[i] belongs to targets[i] and hop[i]; the loop below relies on this shared order.
    auto ages = core::gather_node_property(g.handle(), targets, "age").value();
    std::vector<std::pair<uint64_t, uint64_t>> kept;
    for (size_t i = 0; i < hop.size(); ++i)
      if (ages[i].is_u64() && ages[i].as_u64() > 44) kept.emplace_back(hop[i].edge, targets[i]);
    allocs += bench::allocations() - a0;
    candidates += hop.size();
    benchmark::DoNotOptimize(kept.data());
  }
  report(state, candidates, allocs, sizeof(std::pair<uint64_t, uint64_t>));
}

BENCHMARK(BM_ExpandFilter_Fused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandFilter_Unfused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandFilter_Direct)->Unit(benchmark::kMillisecond);

void print_summary(const bench::MedianCollector& c) {
  std::printf("\n%-26s %14s %12s %10s\n", "case (median)", "candidates/s", "allocs/row",
              "bytes/row");
  for (const char* name :
       {"BM_ExpandFilter_Fused", "BM_ExpandFilter_Unfused", "BM_ExpandFilter_Direct"}) {
    // A negative rate means the collector has no result under that name, for example when a
    // benchmark filter left the case out. The names must match the registered functions exactly.
    const double rate = c.counter(name, "rows/s");
    if (rate < 0) {
      std::printf("%-26s %14s\n", name, "not run");
      continue;
    }
    std::printf("%-26s %14.0f %12.2f %10.0f\n", name, rate, c.counter(name, "allocs/row"),
                c.counter(name, "bytes/row"));
  }
  // Both ratios are printed only if all three cases have a time. Fused at 10 ms, unfused at 20 ms
  // and direct at 5 ms would give 2.00x and 2.00x.
  const double fused = c.ns("BM_ExpandFilter_Fused"), unfused = c.ns("BM_ExpandFilter_Unfused"),
               direct = c.ns("BM_ExpandFilter_Direct");
  if (fused > 0 && unfused > 0 && direct > 0)
    std::printf("\nunfused / fused time: %.2fx   fused / direct time: %.2fx\n", unfused / fused,
                fused / direct);
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  // Builds the graph up front, so the inserts and the snapshot build are over before the first
  // case starts.
  dadavid::cypher::Graph::get();
  return dadavid::bench::run_with_medians(argc, argv, dadavid::cypher::print_summary);
}
