// Expression evaluation per row: nanoseconds and heap allocations per
// evaluation for a scalar predicate over a node's properties, for a few
// built-in functions and for a 1000-element list comprehension; and the
// runtime value's copy, comparison and JSON writing beside nlohmann::json on
// the same values, in the same run.
//
// Allocations are counted by replacing the global operator new of this
// program; the "allocs" counter is allocations per evaluation. The summary
// table at the end shows medians over the repetitions (interleaved in random
// order, so both sides of a comparison see the same machine state) and the
// ratio of the reference to ours. Times are CPU times: the machine that runs
// this may be busy with other work, which wall-clock times would include.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "core/columns/column_reads.h"
#include "core/graph_handle.h"
#include "core/store/writes.h"
#include "cypher/eval/eval_context.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/value/compare.h"
#include "cypher/value/runtime_value.h"
#include "json/reader.h"
#include "json/writer.h"

#if DADAVID_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif

namespace {
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

namespace dadavid::cypher {
namespace {

using json::Value;

constexpr int kNodes = 1000;

// A database of people whose property columns are built, and a row per node.
class Graph {
 public:
  static Graph& get() {
    static Graph g;
    return g;
  }
  const core::GraphHandle& handle() const { return *handle_; }
  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<Row>& value_rows() const { return value_rows_; }

 private:
  Graph() {
    handle_ = core::open_graph(dir_.path()).value();
    const auto& s = *handle_->storage;
    auto txn = core::begin_write(s).value();
    std::vector<uint64_t> ids;
    static const char* kNames[] = {"Alice", "Bob", "Anna", "Carl", "Ada"};
    for (int i = 0; i < kNodes; ++i) {
      Value props = Value::object({{"age", 18 + i % 60}, {"name", kNames[i % 5]}});
      ids.push_back(core::insert_node(s, txn, {"Person"}, props).value());
    }
    if (!txn.commit().ok()) std::abort();
    auto built = core::with_current_columns(s, *handle_->node_columns,
                                            [](const auto&) { return core::CoreResult<void>{}; });
    if (!built.ok()) std::abort();
    auto schema = std::make_shared<RowSchema>();
    register_row_variable(*schema, "n");
    for (uint64_t id : ids) {
      Row row = new_row(schema);
      row_set(row, "n", Slot::node(id));
      rows_.push_back(std::move(row));
      Row vrow = new_row(schema);
      vrow.slots[0] = Slot(node_value(id, Value::empty_object()));
      value_rows_.push_back(std::move(vrow));
    }
  }

  dadavid::bench::BenchDir dir_{"bench-eval"};
  std::shared_ptr<core::GraphHandle> handle_;
  std::vector<Row> rows_, value_rows_;
};

ExprPtr parse(std::string_view text) {
  auto e = parse_expression(text);
  if (!e.ok()) std::abort();
  return std::move(e).value();
}

// Evaluates `text` once per row of `rows` per iteration; reports ns and
// allocations per evaluation. A failing evaluation (a function this build
// does not have yet) skips the case.
void run_over_rows(benchmark::State& state, std::string_view text, const std::vector<Row>& rows,
                   const Value& params = Value()) {
  ExprPtr e = parse(text);
  EvalEnv env{&Graph::get().handle(), params};
  for (const Row& row : rows) {
    if (auto first = eval_expr_row(env, row, *e); !first.ok()) {
      state.SkipWithError(first.error().c_str());
      return;
    }
  }
  uint64_t evals = 0;
  uint64_t before = g_allocations.load();
  for (auto _ : state) {
    for (const Row& row : rows) {
      auto r = eval_expr_row(env, row, *e);
      benchmark::DoNotOptimize(r);
    }
    evals += rows.size();
  }
  uint64_t allocs = g_allocations.load() - before;
  state.SetItemsProcessed(static_cast<int64_t>(evals));
  state.counters["ns/eval"] = benchmark::Counter(
      static_cast<double>(evals), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(evals ? evals : 1);
}

void BM_Predicate_NodeIdSlot_Columns(benchmark::State& state) {
  run_over_rows(state, "n.age > 30 AND n.name STARTS WITH 'A'", Graph::get().rows());
}
BENCHMARK(BM_Predicate_NodeIdSlot_Columns);

void BM_Predicate_NoFunction_Columns(benchmark::State& state) {
  run_over_rows(state, "n.age > 30 AND n.age < 60", Graph::get().rows());
}
BENCHMARK(BM_Predicate_NoFunction_Columns);

void BM_Predicate_NodeValue_EntityCache(benchmark::State& state) {
  EntityCachesScope query;
  run_over_rows(state, "n.age > 30 AND n.name STARTS WITH 'A'", Graph::get().value_rows());
}
BENCHMARK(BM_Predicate_NodeValue_EntityCache);

const std::vector<Row>& one_empty_row() {
  static const std::vector<Row> rows(1);
  return rows;
}

void BM_ToUpper(benchmark::State& state) {
  run_over_rows(state, "toUpper($s)", one_empty_row(), Value::object({{"s", "hello, world"}}));
}
BENCHMARK(BM_ToUpper);

void BM_RegexCached(benchmark::State& state) {
  run_over_rows(state, "$s =~ 'h.*o, w[a-z]+'", one_empty_row(),
                Value::object({{"s", "hello, world"}}));
}
BENCHMARK(BM_RegexCached);

void BM_Range100(benchmark::State& state) {
  run_over_rows(state, "range(1, 100)", one_empty_row());
}
BENCHMARK(BM_Range100);

void BM_ListComprehension1000(benchmark::State& state) {
  json::Items list;
  for (int i = 0; i < 1000; ++i) list.push_back(Value(i));
  run_over_rows(state, "[x IN $list WHERE x % 2 = 0 | x * 10]", one_empty_row(),
                Value::object({{"list", Value::array(std::move(list))}}));
}
BENCHMARK(BM_ListComprehension1000);

// The parts of the predicate: the evaluator alone on literals, one property
// read through the evaluator, and the property-column read it makes.
void BM_Part_Literals(benchmark::State& state) {
  run_over_rows(state, "30 > 20", one_empty_row());
}
BENCHMARK(BM_Part_Literals);

void BM_Part_PropertyRead(benchmark::State& state) {
  run_over_rows(state, "n.age", Graph::get().rows());
}
BENCHMARK(BM_Part_PropertyRead);

void BM_Part_ColumnRead(benchmark::State& state) {
  const auto& g = Graph::get();
  uint64_t reads = 0;
  uint64_t before = g_allocations.load();
  for (auto _ : state) {
    for (const Row& r : g.rows()) {
      auto v = core::get_node_property(g.handle(), r.slots[0].node_id(), "age");
      benchmark::DoNotOptimize(v);
    }
    reads += g.rows().size();
  }
  uint64_t allocs = g_allocations.load() - before;
  state.counters["ns/eval"] = benchmark::Counter(
      static_cast<double>(reads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(reads ? reads : 1);
}
BENCHMARK(BM_Part_ColumnRead);

// The values of the copy, compare and write comparison: 100 property maps
// of the shape stored nodes carry.
std::string sample_json() {
  std::string text = "[";
  for (int i = 0; i < 100; ++i) {
    if (i) text += ",";
    text += R"({"active":true,"address":{"city":"Lisbon","street":"Rua Augusta )" +
            std::to_string(i) + R"(","zip":"1100-048"},"age":)" + std::to_string(20 + i % 50) +
            R"(,"name":"person number )" + std::to_string(i) + R"(","score":)" + std::to_string(i) +
            R"(.25,"tags":["a","bb","ccc"]})";
  }
  return text + "]";
}

const Value& ours() {
  static const Value v = json::read_json(sample_json()).value();
  return v;
}

// An ordinary copy shares the tree (one reference count more); nlohmann's
// copy rebuilds it. The deep copy below does the same work as nlohmann's.
void BM_Copy_Ours(benchmark::State& state) {
  for (auto _ : state) {
    Value copy = ours();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Copy_Ours);

void BM_DeepCopy_Ours(benchmark::State& state) {
  for (auto _ : state) {
    Value copy = ours().deep_copy();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_DeepCopy_Ours);

void BM_Compare_Ours(benchmark::State& state) {
  Value other = ours().deep_copy();  // equal, but sharing nothing
  for (auto _ : state) {
    bool eq = ours() == other;
    benchmark::DoNotOptimize(eq);
  }
}
BENCHMARK(BM_Compare_Ours);

void BM_CypherEquals_Ours(benchmark::State& state) {
  Value other = ours().deep_copy();
  for (auto _ : state) {
    Truth t = values_equal_truth(ours(), other);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_CypherEquals_Ours);

void BM_WriteJson_Ours(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::write_json(out, ours());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteJson_Ours);

#if DADAVID_HAVE_NLOHMANN
const nlohmann::json& theirs() {
  static const nlohmann::json v = nlohmann::json::parse(sample_json());
  return v;
}

void BM_Copy_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    nlohmann::json copy = theirs();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Copy_Nlohmann);

void BM_Compare_Nlohmann(benchmark::State& state) {
  nlohmann::json other = theirs();  // a copy shares nothing
  for (auto _ : state) {
    bool eq = theirs() == other;
    benchmark::DoNotOptimize(eq);
  }
}
BENCHMARK(BM_Compare_Nlohmann);

void BM_WriteJson_Nlohmann(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out = theirs().dump();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteJson_Nlohmann);
#endif

// Collects the median of every case for the summary table.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) skipped.insert(r.run_name.function_name);
      if (r.aggregate_name != "median" || r.error_occurred) continue;
      medians[r.run_name.function_name] = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Run> medians;
  std::set<std::string> skipped;
};

void print_summary(const MedianCollector& c) {
  auto ns = [&](const std::string& name) -> double {
    auto it = c.medians.find(name);
    return it == c.medians.end() ? -1 : it->second.GetAdjustedCPUTime();
  };
  auto counter = [&](const std::string& name, const char* key) -> double {
    auto it = c.medians.find(name);
    if (it == c.medians.end()) return -1;
    auto k = it->second.counters.find(key);
    return k == it->second.counters.end() ? -1 : static_cast<double>(k->second);
  };
  std::printf("\n%-36s %12s %10s\n", "evaluation (median)", "ns/eval", "allocs");
  for (const char* name : {"BM_Predicate_NodeIdSlot_Columns", "BM_Predicate_NoFunction_Columns",
                           "BM_Predicate_NodeValue_EntityCache", "BM_Part_Literals",
                           "BM_Part_PropertyRead", "BM_Part_ColumnRead", "BM_ToUpper",
                           "BM_RegexCached", "BM_Range100", "BM_ListComprehension1000"}) {
    double v = counter(name, "ns/eval");
    if (v < 0)
      std::printf("%-36s %12s %10s\n", name, c.skipped.count(name) ? "skipped" : "not run", "-");
    else
      std::printf("%-36s %12.1f %10.2f\n", name, v * 1e9, counter(name, "allocs"));
  }
  std::printf("\n%-16s %14s %14s %8s\n", "value op", "ours ns", "nlohmann ns", "ratio");
  for (auto [op, o, t] : {std::tuple{"copy (shared)", "BM_Copy_Ours", "BM_Copy_Nlohmann"},
                          std::tuple{"deep copy", "BM_DeepCopy_Ours", "BM_Copy_Nlohmann"},
                          std::tuple{"compare", "BM_Compare_Ours", "BM_Compare_Nlohmann"},
                          std::tuple{"cypher =", "BM_CypherEquals_Ours", "BM_Compare_Nlohmann"},
                          std::tuple{"write json", "BM_WriteJson_Ours", "BM_WriteJson_Nlohmann"}}) {
    double a = ns(o), b = ns(t);
    if (a < 0) continue;
    if (b < 0)
      std::printf("%-16s %14.1f %14s %8s\n", op, a, "n/a", "-");
    else
      std::printf("%-16s %14.1f %14.1f %7.1fx\n", op, a, b, b / a);
  }
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string only_aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {reps.data(), interleave.data(), only_aggregates.data()});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  dadavid::cypher::MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  dadavid::cypher::print_summary(reporter);
  benchmark::Shutdown();
  return 0;
}
