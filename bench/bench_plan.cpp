// Planning cost per statement: building the initial plan, converting it and
// optimizing it, for the shapes a cached query pays on every execution (a
// point lookup by property, a 3-hop MATCH with WHERE, an aggregation with
// ORDER BY and LIMIT), and the optimizer alone on wide and long plans (many
// comma-joined patterns, a long expand chain, a long chain of WITH clauses,
// each optimized by a nested call) to show that its time grows
// linearly with the plan: the summary prints each size's time against the
// smallest size's, next to the ratio a linear cost would give.
//
// The statement is parsed and validated once, outside the timing, as the
// parse cache does. Repetitions run in random interleaved order and the
// table reports medians. Allocations per plan are counted by replacing the
// global allocator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <filesystem>
#include <memory>

#include "bench_dir.h"
#include "core/graph_handle.h"
#include "core/stats/materialize.h"
#include "core/store/writes.h"
#include "cypher/entry/parse_thread.h"
#include "cypher/entry/query_entry.h"
#include "cypher/plan/explain/explain_text.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"
#include "cypher/plan/row_schema_build.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// The replaced operator new takes from malloc, so its delete gives back to
// free; gcc sees only the inlined pair and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using namespace dadavid::cypher;

StatementPtr parse_or_die(const std::string& text) {
  auto parsed = parse_query(text);
  if (!parsed.ok() || !parsed.value().statement->get_if<Statement::Query>()) {
    std::fprintf(stderr, "does not parse as a query: %s\n", text.c_str());
    std::abort();
  }
  return std::move(parsed.value().statement);
}

// Build, convert, optimize: what every execution of a cached query pays
// before it runs.
PlanPtr plan_query(const Statement::Query& q) {
  auto initial = build_initial_plan(q);
  PlanPtr plan = convert_initial_plan(*initial.value());
  initial.value().reset();
  const bool read_only = !plan_has_write_part(*plan);
  return optimize_plan(std::move(plan), nullptr, read_only, false);
}

const char* const kPointLookup = "MATCH (n:Person {name: 'Ann'}) RETURN n";
const char* const kThreeHops =
    "MATCH (a:Person)-[:KNOWS]->(b:Person)-[:KNOWS]->(c)-[:LIKES]->(d:Movie) "
    "WHERE a.age > 30 AND d.year < 2000 AND b.name <> c.name RETURN a.name, d.title";
const char* const kAggregation =
    "MATCH (p:Person)-[:LIVES_IN]->(c:City) RETURN c.name AS city, count(*) AS people, "
    "avg(p.age) AS age ORDER BY people DESC LIMIT 10";

void plan_statement(benchmark::State& state, const char* text) {
  StatementPtr s = parse_or_die(text);
  const auto& q = *s->get_if<Statement::Query>();
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    PlanPtr plan = plan_query(q);
    benchmark::DoNotOptimize(plan);
  }
  state.counters["allocs/plan"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_PlanPointLookup(benchmark::State& state) {
  plan_statement(state, kPointLookup);
}
void BM_PlanThreeHopsWithWhere(benchmark::State& state) {
  plan_statement(state, kThreeHops);
}
void BM_PlanAggregationOrderLimit(benchmark::State& state) {
  plan_statement(state, kAggregation);
}

// The row schema comes right after the optimizer on every execution too.
void BM_RowSchemaThreeHops(benchmark::State& state) {
  StatementPtr s = parse_or_die(kThreeHops);
  PlanPtr plan = plan_query(*s->get_if<Statement::Query>());
  for (auto _ : state) {
    RowSchema schema;
    build_row_schema(schema, *plan);
    benchmark::DoNotOptimize(schema);
  }
}

std::string joined_patterns(int64_t n) {
  std::string text = "MATCH ";
  for (int64_t i = 0; i < n; ++i) {
    if (i) text += ", ";
    text += "(n" + std::to_string(i) + ":L" + std::to_string(i % 7) + ")-[:R]->(m" +
            std::to_string(i) + ")";
  }
  return text + " WHERE n0.x = m" + std::to_string(n - 1) + ".x RETURN n0";
}

std::string chain(int64_t n) {
  std::string text = "MATCH (a0:Start)";
  for (int64_t i = 1; i <= n; ++i) text += "-[:T]->(a" + std::to_string(i) + ")";
  return text + " WHERE a0.x = 1 AND a" + std::to_string(n) + ".y = 2 AND a" +
         std::to_string(n / 2) + ".z > 3 RETURN a0, a" + std::to_string(n);
}

// Every WITH is a nested optimizer call over the plan below it.
std::string with_chain(int64_t n) {
  std::string text = "MATCH (n:A)-[:T]->(m) ";
  for (int64_t i = 0; i < n; ++i) text += "WITH n, m WHERE n.x > " + std::to_string(i) + " ";
  return text + "RETURN n, m";
}

// The optimizer alone: each iteration gets a fresh copy of the converted
// plan, made outside the timing.
void optimize_only(benchmark::State& state, const std::string& text) {
  StatementPtr s = parse_or_die(text);
  auto initial = build_initial_plan(*s->get_if<Statement::Query>());
  PlanPtr converted = convert_initial_plan(*initial.value());
  for (auto _ : state) {
    state.PauseTiming();
    PlanPtr plan = clone_logical_plan(*converted);
    state.ResumeTiming();
    // Wide joins stack a filter per pair of patterns' relationships, more
    // than a main thread's stack holds; statements run them on a large one.
    plan = call_with_large_stack([&] {
             return optimize_plan(std::move(plan), nullptr, true, false);
           }).value();
    state.PauseTiming();
    plan.reset();
    state.ResumeTiming();
  }
}

void BM_OptimizeJoinedPatterns(benchmark::State& state) {
  optimize_only(state, joined_patterns(state.range(0)));
}
void BM_OptimizeChain(benchmark::State& state) {
  optimize_only(state, chain(state.range(0)));
}
void BM_OptimizeWithChain(benchmark::State& state) {
  optimize_only(state, with_chain(state.range(0)));
}

// Planning against an open store: the statistics the estimates and the
// rewrites read, with a committed write before every plan, so nothing the
// store caches per write generation (edge statistics freshness) is current
// and every answer comes from a read. Each case prints how many store reads
// one plan made; each statistic is read once per plan.
class PlanStore {
 public:
  PlanStore() {
    handle_ = dadavid::core::open_graph(dir_.path()).value();
    // Six labels of different sizes, an indexed age on Person, R edges.
    const char* labels[] = {"A", "B", "C", "D", "E", "F"};
    std::vector<dadavid::core::NodeId> a_nodes;
    write([&](auto& txn) {
      for (int l = 0; l < 6; ++l)
        for (int i = 0; i < 40 - 6 * l; ++i) {
          auto id = dadavid::core::insert_node(store(), txn, {labels[l]},
                                               dadavid::json::Value::empty_object())
                        .value();
          if (l == 0) a_nodes.push_back(id);
        }
      for (int i = 0; i < 50; ++i) {
        dadavid::json::Members m;
        m.emplace_back("age", dadavid::json::Value(i));
        dadavid::core::insert_node(store(), txn, {"Person"},
                                   dadavid::json::Value::object(std::move(m)))
            .value();
      }
      for (size_t i = 0; i < a_nodes.size(); ++i)
        dadavid::core::insert_edge(store(), txn, a_nodes[i], a_nodes[(i + 1) % a_nodes.size()], "R",
                                   dadavid::json::Value::empty_object())
            .value();
    });
    if (!dadavid::core::materialize_edge_statistics(*handle_).ok()) std::abort();
  }

  const dadavid::core::GraphHandle& handle() const { return *handle_; }
  const dadavid::core::GraphStorage& store() const { return *handle_->storage; }

  // One committed write of one node, counted in the write generation as a
  // write call does.
  void small_write() {
    write([&](auto& txn) {
      dadavid::core::insert_node(store(), txn, {"W"}, dadavid::json::Value::empty_object()).value();
    });
    handle_->snapshot->write_generation += 1;
  }

 private:
  template <class F>
  void write(F&& f) {
    auto txn = dadavid::core::begin_write(store()).value();
    f(txn);
    if (!txn.commit().ok()) std::abort();
  }

  static std::filesystem::path memory_backed_base() {
    return std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
  }

  dadavid::bench::BenchDir dir_{"bench-plan", memory_backed_base()};
  std::shared_ptr<dadavid::core::GraphHandle> handle_;
};

PlanStore& plan_store() {
  static PlanStore store;
  return store;
}

const char* const kSixWayJoin =
    "MATCH (a:A)-[:R]->(x), (b:B), (c:C), (d:D), (e:E), (f:F) "
    "WHERE a.k = b.k AND b.k = c.k AND c.k = d.k AND d.k = e.k AND e.k = f.k RETURN a, f";

// Plans `text` against the store, with a write before each plan outside the
// timing; `must_show` is the operator the plan must hold, so the case
// measures the rewrite it names.
void plan_with_store(benchmark::State& state, const char* text, const char* must_show) {
  PlanStore& store = plan_store();
  StatementPtr s = parse_or_die(text);
  const auto& q = *s->get_if<Statement::Query>();
  auto plan_once = [&](uint64_t& reads) {
    auto initial = build_initial_plan(q);
    PlanPtr plan = convert_initial_plan(*initial.value());
    initial.value().reset();
    PlannerStats stats(&store.handle());
    plan = optimize_plan(std::move(plan), stats, true, false);
    reads += stats.reads();
    return plan;
  };
  uint64_t reads = 0;
  if (fmt_plan_tree(*plan_once(reads)).find(must_show) == std::string::npos) {
    std::fprintf(stderr, "%s: the plan holds no %s\n", text, must_show);
    std::abort();
  }
  reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store.small_write();
    state.ResumeTiming();
    PlanPtr plan = plan_once(reads);
    benchmark::DoNotOptimize(plan);
  }
  state.counters["reads/plan"] =
      static_cast<double>(reads) / static_cast<double>(state.iterations());
}

void BM_StorePlanSixWayJoin(benchmark::State& state) {
  plan_with_store(state, kSixWayJoin, "HashJoin");
}
void BM_StorePlanIdSeek(benchmark::State& state) {
  plan_with_store(state, "MATCH (n:Person) WHERE id(n) = 5 RETURN n", "NodeByIdSeek");
}
void BM_StorePlanIndexSeek(benchmark::State& state) {
  plan_with_store(state, "MATCH (n:Person) WHERE n.age = 30 RETURN n", "NodeIndexScan");
}
void BM_StorePlanRangeSeek(benchmark::State& state) {
  plan_with_store(state, "MATCH (n:Person) WHERE n.age > 20 AND n.age <= 40 RETURN n",
                  "NodeRangeScan");
}
void BM_StorePlanCorrelatedSeek(benchmark::State& state) {
  plan_with_store(state, "MATCH (a:A), (p:Person) WHERE p.age = a.x RETURN p",
                  "CorrelatedIndexSeek");
}
void BM_StorePlanLabelCount(benchmark::State& state) {
  plan_with_store(state, "MATCH (n:Person) RETURN count(*) AS c", "SingleRow");
}
void BM_StorePlanTypeCount(benchmark::State& state) {
  plan_with_store(state, "MATCH (a)-[:R]->(b) RETURN count(*) AS c", "SingleRow");
}
void BM_StorePlanReanchor(benchmark::State& state) {
  plan_with_store(state, "MATCH (a:A)-[:R]->(b)-[:R]->(c:F) RETURN a, c", "LabelScan c:F");
}

// The EXPLAIN text of the six-way join's optimized plan.
void BM_ExplainTextSixWayJoin(benchmark::State& state) {
  StatementPtr s = parse_or_die(kSixWayJoin);
  auto initial = build_initial_plan(*s->get_if<Statement::Query>());
  PlanPtr plan =
      optimize_plan(convert_initial_plan(*initial.value()), &plan_store().handle(), true, false);
  for (auto _ : state) {
    std::string text = fmt_plan_tree(*plan);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_StorePlanSixWayJoin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePlanIdSeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePlanIndexSeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePlanRangeSeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePlanCorrelatedSeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePlanLabelCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePlanTypeCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePlanReanchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExplainTextSixWayJoin)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_PlanPointLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanThreeHopsWithWhere)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanAggregationOrderLimit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowSchemaThreeHops)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OptimizeJoinedPatterns)->Arg(20)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OptimizeChain)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OptimizeWithChain)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

// Google Benchmark's own console output, then a summary of the medians.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medians_[r.run_name.str()] = r.GetAdjustedRealTime();
        if (auto c = r.counters.find("reads/plan"); c != r.counters.end())
          reads_[r.run_name.str()] = c->second.value;
      }
  }

  void print_summary() const {
    // Family by family, sizes in ascending order.
    std::vector<std::pair<std::string, double>> rows(medians_.begin(), medians_.end());
    auto key = [](const std::string& name) {
      const size_t slash = name.find('/');
      const long size = slash == std::string::npos ? 0 : std::stol(name.substr(slash + 1));
      return std::make_pair(name.substr(0, slash), size);
    };
    std::sort(rows.begin(), rows.end(),
              [&](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
    std::printf("\n%-40s %14s %12s\n", "case (median)", "microseconds", "reads/plan");
    for (const auto& [name, us] : rows) {
      auto r = reads_.find(name);
      if (r == reads_.end()) {
        std::printf("%-40s %14.2f\n", name.c_str(), us);
      } else {
        std::printf("%-40s %14.2f %12.1f\n", name.c_str(), us, r->second);
      }
    }
    std::printf("\n%-28s %8s %8s %12s %14s\n", "growth", "from", "to", "time ratio",
                "plan size ratio");
    // n joined patterns plan n scans and n(n-1)/2 uniqueness filters.
    growth("BM_OptimizeJoinedPatterns", 20, 200, [](double n) { return n * (n + 1) / 2; });
    growth("BM_OptimizeChain", 50, 500, [](double n) { return n; });
    growth("BM_OptimizeWithChain", 50, 500, [](double n) { return n; });
  }

 private:
  // `size(n)`: how big the plan of n units is.
  void growth(const std::string& family, int from, int to, double (*size)(double)) const {
    auto a = medians_.find(family + "/" + std::to_string(from));
    auto b = medians_.find(family + "/" + std::to_string(to));
    if (a == medians_.end() || b == medians_.end()) return;
    std::printf("%-28s %8d %8d %12.2f %14.2f\n", family.c_str() + 3, from, to,
                b->second / a->second, size(to) / size(from));
  }

  std::map<std::string, double> medians_;
  std::map<std::string, double> reads_;
};

}  // namespace

int main(int argc, char** argv) {
  // Medians of interleaved repetitions unless the caller asks otherwise.
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::string(argv[i]).find("repetitions") != std::string::npos;
  if (!given) {
    args.push_back(repetitions);
    args.push_back(interleave);
    args.push_back(aggregates);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
