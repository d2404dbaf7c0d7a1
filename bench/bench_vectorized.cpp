// The vectorized executor's kernels at 1M rows, over a synthetic graph of
// 1M nodes (label P: age, city, score) and 2M random relationships K:
//
// - a comparison filter over a 1M-id column, one hop over 1M sources, the
//   column grouping of 1M rows by city, the top 10 of 1M rows by score,
//   and the collapse of a counted last hop over 1M sources;
// - each whole query shape run by the vectorized executor and by the row
//   pipeline on the very same optimized plan (the vectorized executor
//   declined), so the ratio between them comes from one run;
// - the peak heap bytes per row of the widest chain, two hops from 1M
//   sources (about 4M rows).
//
// Reported per case: rows per second and heap allocations per row; the
// summary gives the ratios. DADAVID_BENCH_EDGES sets the relationship count.
#define DADAVID_BENCH_TRACK_BYTES 1

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench_dir.h"
#include "bench_support.h"
#include "core/graph_handle.h"
#include "core/store/insert_cache.h"
#include "core/store/reads.h"
#include "core/store/writes.h"
#include "cypher/entry/query_entry.h"
#include "cypher/eval/eval_context.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/exec/vectorized/collapse.h"
#include "cypher/exec/vectorized/expand_stage.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/exec/vectorized/recognise.h"
#include "cypher/exec/vectorized/result_paths.h"
#include "cypher/exec/vectorized/top_k.h"
#include "cypher/exec/vectorized/vectorized_switch.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"
#include "row_bench_support.h"

namespace dadavid::cypher {
namespace {

constexpr uint64_t kNodes = 1'000'000;

uint64_t edge_count() {
  const char* v = std::getenv("DADAVID_BENCH_EDGES");
  return v ? std::strtoull(v, nullptr, 10) : 2 * kNodes;
}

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
    handle_ = core::open_graph(dir_.path(), {16}).value();
    const core::GraphStorage& s = *handle_->storage;
    auto start = std::chrono::steady_clock::now();
    std::mt19937_64 rng(42);
    bench_rows::write(*handle_, [&](core::lmdb::Txn& txn) {
      core::InsertCache cache;
      for (uint64_t i = 0; i < kNodes; ++i) {
        json::Value props =
            json::Value::object({{"age", static_cast<uint64_t>(18 + i % 72)},
                                 {"city", json::Value("city-" + std::to_string(i % 50))},
                                 {"score", static_cast<double>(rng() % 1'000'000) / 100.0}});
        ids_.push_back(core::insert_node(s, txn, {"P"}, props, &cache).value());
      }
    });
    const uint64_t edges = edge_count();
    for (uint64_t done = 0; done < edges;) {
      const uint64_t chunk = std::min<uint64_t>(edges - done, 1'000'000);
      bench_rows::write(*handle_, [&](core::lmdb::Txn& txn) {
        for (uint64_t i = 0; i < chunk; ++i)
          bench_rows::must(core::insert_edge(s, txn, ids_[rng() % kNodes], ids_[rng() % kNodes],
                                             "K", json::Value::empty_object()));
      });
      done += chunk;
    }
    bench_rows::build_snapshot_and_columns(*handle_);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "setup: %llu nodes, %llu relationships in %.1f s\n",
                 static_cast<unsigned long long>(kNodes), static_cast<unsigned long long>(edges),
                 secs);
  }

  dadavid::bench::BenchDir dir_{"bench-vectorized"};
  std::shared_ptr<core::GraphHandle> handle_;
  std::vector<uint64_t> ids_;
};

// A query's optimized plan, its schema and its recognised model. With
// `rewrites` false the optimizer leaves the special counting operators
// out, so that a counted last hop stays an Expand for the collapse.
struct Recognised {
  Statement::Query* query = nullptr;
  ParsedQuery parsed;
  PlanPtr plan;
  RowSchemaPtr schema;
  VectorizedQuery q;
};

std::unique_ptr<Recognised> recognise(std::string_view text, bool rewrites = true) {
  auto r = std::make_unique<Recognised>();
  r->parsed = parse_query(text).value();
  r->query = r->parsed.statement->get_if<Statement::Query>();
  r->plan = optimize_plan(convert_initial_plan(*build_initial_plan(*r->query).value()),
                          &Graph::get().handle(), true, !rewrites);
  r->schema = bench_rows::schema_of(*r->plan);
  auto q = recognise_vectorized(*r->plan, r->query->return_items);
  if (!q) {
    std::fprintf(stderr, "not a vectorized shape: %.*s\n", static_cast<int>(text.size()),
                 text.data());
    std::abort();
  }
  r->q = std::move(*q);
  return r;
}

StageColumns all_nodes() {
  StageColumns s;
  s.id_columns.push_back(Graph::get().ids());
  return s;
}

template <class T>
T must(Result<T, std::string> r) {
  if (!r.ok()) {
    std::fprintf(stderr, "failed: %s\n", r.error().c_str());
    std::abort();
  }
  return std::move(r).value();
}

void report(benchmark::State& state, uint64_t rows, uint64_t allocs) {
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["allocs/row"] = benchmark::Counter(
      static_cast<double>(allocs) / static_cast<double>(std::max<uint64_t>(rows, 1)));
}

// Times `body` per iteration, counting `rows` per call and the allocations
// made inside it.
template <class F>
void run_case(benchmark::State& state, uint64_t rows_per_call, F&& body) {
  uint64_t rows = 0, allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = bench::allocations();
    body();
    allocs += bench::allocations() - a0;
    rows += rows_per_call;
  }
  report(state, rows, allocs);
}

void BM_FilterIdColumn(benchmark::State& state) {
  // n.age > 45 as a stage predicate (the optimizer would make it an index
  // range instead).
  auto r = recognise("MATCH (n:P) RETURN n.city");
  const ExprPtr age = make_expr(Expr::Prop{"n", "age"});
  const ExprPtr bound = make_expr(Expr::Literal{Value(int64_t{45})});
  StagePredicate p;
  p.op = CompareOp::Gt;
  p.left.prop = age->get_if<Expr::Prop>();
  p.right.constant = bound.get();
  const StageEnv env{Graph::get().handle(), Value(), r->schema};
  run_case(state, kNodes, [&] {
    StageColumns stage = all_nodes();
    must(filter_stage(env, p, r->q.node_vars, stage));
    benchmark::DoNotOptimize(stage.rows());
  });
}

void BM_OneHop(benchmark::State& state) {
  auto r = recognise("MATCH (a:P)-[:K]->(b) RETURN b.city");
  run_case(state, kNodes, [&] {
    StageColumns stage = all_nodes();
    must(expand_stage(Graph::get().handle(), r->q, 0, stage));
    benchmark::DoNotOptimize(stage.rows());
  });
}

void BM_ColumnGrouping(benchmark::State& state) {
  auto r = recognise("MATCH (n:P) RETURN n.city, count(*), avg(n.age)");
  const StageEnv env{Graph::get().handle(), Value(), r->schema};
  const StageColumns stage = all_nodes();
  run_case(state, kNodes, [&] {
    auto rows = must(column_grouping(env, r->q, stage, r->query->return_items));
    benchmark::DoNotOptimize(rows->size());
  });
}

void BM_PlainProjection(benchmark::State& state) {
  auto r = recognise("MATCH (n:P) RETURN n.city, n.age");
  const StageEnv env{Graph::get().handle(), Value(), r->schema};
  run_case(state, kNodes, [&] {
    StageColumns stage = all_nodes();
    auto rows = must(plain_projection(env, r->q, stage));
    benchmark::DoNotOptimize(rows->size());
  });
}

void BM_TopK(benchmark::State& state) {
  VectorizedSortContext keys;
  keys.keys.push_back(VectorizedSortKey{
      false, must(gather_stage_property(Graph::get().handle(), Graph::get().ids(), "score"))});
  run_case(state, kNodes, [&] {
    auto kept = top_k_indices(keys, kNodes, LimitSpec{true, 0, 10});
    benchmark::DoNotOptimize(kept.data());
  });
}

void BM_Collapse(benchmark::State& state) {
  auto r = recognise("MATCH (a:P)-[:K]->(b:P) RETURN a.city, count(b)", false);
  const StageEnv env{Graph::get().handle(), Value(), r->schema};
  const StageColumns stage = all_nodes();
  run_case(state, kNodes, [&] {
    auto rows = must(collapse_expand_chain(env, r->q, stage, r->query->return_items));
    benchmark::DoNotOptimize(rows->size());
  });
}

// The shapes end to end: text in, rows out, on the vectorized executor or,
// declined, on the row pipeline with the same plan.
const char* const kQueries[] = {
    "MATCH (p:P) WHERE p.city = 'city-7' RETURN count(*)",
    "MATCH (p:P) RETURN p.city, count(*)",
    "MATCH (p:P) RETURN p.city AS city, avg(p.age) ORDER BY city",
    "MATCH (p:P) WHERE p.age >= 30 AND p.age <= 40 RETURN p.city, p.age, p.score "
    "ORDER BY p.score DESC, p.age LIMIT 10",
    "MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE a.city = 'city-7' RETURN c.city, count(*)",
};

void run_query(benchmark::State& state, bool vectorized) {
  const char* text = kQueries[state.range(0)];
  VectorizedOffScope off(!vectorized);
  run_case(state, kNodes, [&] {
    auto r = run_query_with_params(Graph::get().handle(), text, Value());
    if (!r.ok()) std::abort();
    benchmark::DoNotOptimize(r.value().rows.size());
  });
}
void BM_Query_Vectorized(benchmark::State& state) {
  run_query(state, true);
}
void BM_Query_RowPipeline(benchmark::State& state) {
  run_query(state, false);
}

// The widest chain's peak heap bytes, per row of its result columns.
void BM_TwoHops_PeakBytes(benchmark::State& state) {
  auto r = recognise("MATCH (a:P)-[:K]->(b)-[:K]->(c) RETURN c.city");
  double per_row = 0;
  run_case(state, kNodes, [&] {
    const int64_t base = bench::reset_peak_bytes();
    StageColumns stage = all_nodes();
    must(expand_stage(Graph::get().handle(), r->q, 0, stage));
    must(expand_stage(Graph::get().handle(), r->q, 1, stage));
    per_row = static_cast<double>(bench::peak_bytes_since(base)) /
              static_cast<double>(std::max<size_t>(stage.rows(), 1));
    state.counters["chain rows"] = static_cast<double>(stage.rows());
  });
  state.counters["peak bytes/row"] = per_row;
}

BENCHMARK(BM_FilterIdColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneHop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnGrouping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainProjection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopK)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collapse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query_Vectorized)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query_RowPipeline)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoHops_PeakBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

void print_summary(const bench::MedianCollector& c) {
  // A case's median CPU time (ms) or counter, -1 when it did not run.
  auto find = [&](const std::string& name) -> const benchmark::BenchmarkReporter::Run* {
    auto it = c.by_case.find(name);
    return it == c.by_case.end() ? nullptr : &it->second;
  };
  auto ms = [&](const std::string& name) {
    const auto* r = find(name);
    return r ? r->GetAdjustedCPUTime() : -1.0;
  };
  auto counter = [&](const std::string& name, const char* key) {
    const auto* r = find(name);
    if (!r) return -1.0;
    auto k = r->counters.find(key);
    return k == r->counters.end() ? -1.0 : static_cast<double>(k->second);
  };
  std::printf("\n%-28s %12s %14s %12s\n", "kernel at 1M rows (median)", "ms", "rows/s",
              "allocs/row");
  for (const char* name : {"BM_FilterIdColumn", "BM_OneHop", "BM_ColumnGrouping",
                           "BM_PlainProjection", "BM_TopK", "BM_Collapse"}) {
    if (ms(name) < 0) continue;
    std::printf("%-28s %12.2f %14.0f %12.3f\n", name, ms(name), counter(name, "rows/s"),
                counter(name, "allocs/row"));
  }
  std::printf("\n%-4s %12s %14s %10s  query\n", "", "vectorized", "row pipeline", "ratio");
  for (size_t i = 0; i < std::size(kQueries); ++i) {
    const std::string suffix = "/" + std::to_string(i);
    const double v = ms("BM_Query_Vectorized" + suffix);
    const double r = ms("BM_Query_RowPipeline" + suffix);
    if (v < 0 || r < 0) continue;
    std::printf("%-4zu %9.2f ms %11.2f ms %9.2fx  %s\n", i, v, r, r / v, kQueries[i]);
  }
  const std::string two_hops = "BM_TwoHops_PeakBytes/iterations:1";
  if (counter(two_hops, "peak bytes/row") >= 0)
    std::printf("\ntwo hops from every node (%.0f rows): peak heap %.1f bytes per row\n",
                counter(two_hops, "chain rows"), counter(two_hops, "peak bytes/row"));
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  dadavid::cypher::Graph::get();
  return dadavid::bench::run_with_medians(argc, argv, dadavid::cypher::print_summary);
}
