// DISTINCT, grouping and ORDER BY in the row pipeline, over 1M rows:
//
// - DISTINCT and count(*) grouping by int, string, datetime and list keys
//   (1M rows, 100k distinct keys; a list holds an integer and a float),
//   against the floor of the same work without rows:
//   the key text of every value into one hash set;
// - ORDER BY k LIMIT 10 beside the full sort of the same rows, and beside
//   the same pipeline without ORDER BY (the cost of making the rows). The
//   rows come from three nested UNWINDs, so the input streams and is never
//   held whole: a bounded sort must stay near the size of one input batch
//   while the full sort holds every row.
//
// Reported per case: rows per second (input rows), heap allocations per
// row, and the growth of the resident set at its peak during one run, in
// MB and in bytes per input row (peak RSS is reset before each run).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>

#include "bench_dir.h"
#include "bench_support.h"
#include "core/graph_handle.h"
#include "cypher/entry/query_entry.h"
#include "cypher/eval/eval_context.h"
#include "cypher/exec/row/lower.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"
#include "cypher/plan/row_schema_build.h"
#include "cypher/temporal/clock.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

constexpr size_t kRows = 1'000'000;
constexpr uint64_t kDistinctKeys = 100'000;

// An empty database: the pipeline needs a handle, the rows need no graph.
class Db {
 public:
  static Db& get() {
    static Db db;
    return db;
  }
  const core::GraphHandle& handle() const { return *handle_; }

 private:
  Db() { handle_ = core::open_graph(dir_.path(), {1}).value(); }
  dadavid::bench::BenchDir dir_{"bench-sort-group"};
  std::shared_ptr<core::GraphHandle> handle_;
};

// Resident-set accounting from /proc: the peak is reset to the current size
// before a run (after handing freed memory back), so the peak after it is
// what the run itself touched.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}
long start_peak_window() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kb("VmRSS:");
}
double peak_growth_bytes(long base_kb) {
  const long hwm = status_kb("VmHWM:");
  return hwm < 0 || base_kb < 0 ? -1 : static_cast<double>(hwm - base_kb) * 1024.0;
}

enum class KeyKind { Int, String, DateTime, List };

// kRows values over kDistinctKeys distinct keys, in scrambled order.
const std::vector<Value>& key_values(KeyKind kind) {
  static std::vector<Value> cache[4];
  std::vector<Value>& v = cache[static_cast<int>(kind)];
  if (!v.empty()) return v;
  v.reserve(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    // 7919 is prime to kDistinctKeys: every key ten times, scattered.
    const uint64_t k = i * 7919 % kDistinctKeys;
    switch (kind) {
      case KeyKind::Int:
        v.emplace_back(k * 104729);
        break;
      case KeyKind::String:
        v.emplace_back("customer-" + std::to_string(100000 + k));
        break;
      case KeyKind::DateTime:
        v.push_back(
            temporal::fn_datetime_fromepoch(Value(1'600'000'000 + k * 3600), Value(uint64_t{0}))
                .value());
        break;
      case KeyKind::List:
        v.push_back(Value::array({Value(k), Value(static_cast<double>(k) + 0.5)}));
        break;
    }
  }
  return v;
}

RowSchemaPtr key_schema() {
  static RowSchemaPtr s = [] {
    auto schema = std::make_shared<RowSchema>();
    register_row_variable(*schema, "k");
    return RowSchemaPtr(schema);
  }();
  return s;
}

RowBatch key_rows(KeyKind kind) {
  RowBatch rows;
  rows.reserve(kRows);
  for (const Value& v : key_values(kind)) {
    rows.push_back(new_row(key_schema()));
    rows.back().slots[0] = Slot(v);
  }
  return rows;
}

struct Measured {
  uint64_t rows = 0;
  uint64_t allocs = 0;
  double peak = 0;
};

void report(benchmark::State& state, const Measured& m) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(m.rows), benchmark::Counter::kIsRate);
  state.counters["allocs/row"] =
      benchmark::Counter(static_cast<double>(m.allocs) / std::max<double>(m.rows, 1));
  state.counters["peak_MB"] = benchmark::Counter(m.peak / iterations / 1e6);
  state.counters["bytes/row"] = benchmark::Counter(m.peak / iterations / kRows);
}

uint64_t drain(OperatorState& root, const PullContext& ctx) {
  uint64_t n = 0;
  for (;;) {
    auto b = next_batch(root, ctx);
    if (!b.ok()) {
      std::fprintf(stderr, "pull failed: %s\n", b.error().c_str());
      std::abort();
    }
    if (b->empty()) return n;
    n += b->size();
  }
}

// One run of `make_root()` over fresh source rows; the source is made with
// the timer paused and before the peak window opens.
template <class MakeRoot>
void run_over_keys(benchmark::State& state, KeyKind kind, MakeRoot&& make_root) {
  PullContext ctx(Db::get().handle(), Value(), key_schema());
  Measured m;
  uint64_t out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StatePtr root = make_root(make_row_source(key_rows(kind)));
    const long base = start_peak_window();
    const uint64_t a0 = bench::allocations();
    state.ResumeTiming();
    out = drain(*root, ctx);
    state.PauseTiming();
    m.allocs += bench::allocations() - a0;
    m.peak += peak_growth_bytes(base);
    m.rows += kRows;
    root.reset();
    state.ResumeTiming();
  }
  if (out != kDistinctKeys) state.SkipWithError("wrong group count");
  report(state, m);
}

void distinct_case(benchmark::State& state, KeyKind kind) {
  run_over_keys(state, kind, [](StatePtr source) {
    DistinctState d;
    d.keys = std::vector<std::string>{"k"};
    d.input = std::move(source);
    return make_state(std::move(d));
  });
}

void group_case(benchmark::State& state, KeyKind kind) {
  run_over_keys(state, kind, [](StatePtr source) {
    AggregateState a;
    a.group_by.push_back(ProjectionItem{parse_expression("k").value(), std::nullopt});
    a.aggregations.push_back(
        AggregationItem{AggregateFunction{AggregateKind::Count, false, nullptr},
                        parse_expression("count(*)").value(), "n"});
    a.input = std::move(source);
    return make_state(std::move(a));
  });
}

// The floor: the key text of every value into one set, no rows.
void key_set_case(benchmark::State& state, KeyKind kind) {
  const std::vector<Value>& values = key_values(kind);
  Measured m;
  size_t out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long base = start_peak_window();
    const uint64_t a0 = bench::allocations();
    state.ResumeTiming();
    std::unordered_set<std::string> seen;
    for (const Value& v : values) seen.insert(number_key(v));
    out = seen.size();
    state.PauseTiming();
    m.allocs += bench::allocations() - a0;
    m.peak += peak_growth_bytes(base);
    m.rows += kRows;
    seen = {};
    state.ResumeTiming();
  }
  if (out != kDistinctKeys) state.SkipWithError("wrong key count");
  report(state, m);
}

void BM_Distinct_Int(benchmark::State& s) {
  distinct_case(s, KeyKind::Int);
}
void BM_Distinct_String(benchmark::State& s) {
  distinct_case(s, KeyKind::String);
}
void BM_Distinct_DateTime(benchmark::State& s) {
  distinct_case(s, KeyKind::DateTime);
}
void BM_GroupCount_Int(benchmark::State& s) {
  group_case(s, KeyKind::Int);
}
void BM_GroupCount_String(benchmark::State& s) {
  group_case(s, KeyKind::String);
}
void BM_GroupCount_DateTime(benchmark::State& s) {
  group_case(s, KeyKind::DateTime);
}
void BM_Distinct_List(benchmark::State& s) {
  distinct_case(s, KeyKind::List);
}
void BM_GroupCount_List(benchmark::State& s) {
  group_case(s, KeyKind::List);
}
void BM_KeySet_List(benchmark::State& s) {
  key_set_case(s, KeyKind::List);
}
void BM_KeySet_Int(benchmark::State& s) {
  key_set_case(s, KeyKind::Int);
}
void BM_KeySet_String(benchmark::State& s) {
  key_set_case(s, KeyKind::String);
}
void BM_KeySet_DateTime(benchmark::State& s) {
  key_set_case(s, KeyKind::DateTime);
}

PlanPtr plan_text(std::string_view text) {
  auto parsed = parse_query(text).value();
  auto* q = parsed.statement->get_if<Statement::Query>();
  PlanPtr plan = convert_initial_plan(*build_initial_plan(*q).value());
  return optimize_plan(std::move(plan), &Db::get().handle(), true, true);
}

// 1M rows streamed by three UNWINDs, each keyed by a scrambled number.
constexpr std::string_view kRowsQuery =
    "UNWIND range(0, 99) AS a UNWIND range(0, 99) AS b UNWIND range(0, 99) AS c "
    "WITH (a * 10000 + b * 100 + c) * 7919 % 1000003 AS k, c ";

void run_query(benchmark::State& state, std::string_view tail, uint64_t expected_rows) {
  PlanPtr plan = plan_text(std::string(kRowsQuery) + std::string(tail));
  auto schema = std::make_shared<RowSchema>();
  build_row_schema(*schema, *plan);
  PullContext ctx(Db::get().handle(), Value(), schema);
  Measured m;
  uint64_t out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EntityCachesScope caches;
    StatePtr root = lower_plan(*plan);
    const long base = start_peak_window();
    const uint64_t a0 = bench::allocations();
    state.ResumeTiming();
    out = drain(*root, ctx);
    state.PauseTiming();
    m.allocs += bench::allocations() - a0;
    m.peak += peak_growth_bytes(base);
    m.rows += kRows;
    root.reset();
    state.ResumeTiming();
  }
  if (out != expected_rows) state.SkipWithError("wrong row count");
  report(state, m);
}

void BM_OrderByLimit10(benchmark::State& s) {
  run_query(s, "RETURN k ORDER BY k LIMIT 10", 10);
}
void BM_OrderByFull(benchmark::State& s) {
  run_query(s, "RETURN k ORDER BY k", kRows);
}
void BM_RowsUnsorted(benchmark::State& s) {
  run_query(s, "RETURN k", kRows);
}

#define CASE(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(3)
CASE(BM_Distinct_Int);
CASE(BM_Distinct_String);
CASE(BM_Distinct_DateTime);
CASE(BM_GroupCount_Int);
CASE(BM_GroupCount_String);
CASE(BM_GroupCount_DateTime);
CASE(BM_KeySet_Int);
CASE(BM_KeySet_String);
CASE(BM_KeySet_DateTime);
CASE(BM_Distinct_List);
CASE(BM_GroupCount_List);
CASE(BM_KeySet_List);
CASE(BM_OrderByLimit10);
CASE(BM_OrderByFull);
CASE(BM_RowsUnsorted);

void print_summary(const bench::MedianCollector& c) {
  const char* names[] = {"BM_Distinct_Int",   "BM_Distinct_String",   "BM_Distinct_DateTime",
                         "BM_GroupCount_Int", "BM_GroupCount_String", "BM_GroupCount_DateTime",
                         "BM_KeySet_Int",     "BM_KeySet_String",     "BM_KeySet_DateTime",
                         "BM_Distinct_List",  "BM_GroupCount_List",   "BM_KeySet_List",
                         "BM_OrderByLimit10", "BM_OrderByFull",       "BM_RowsUnsorted"};
  std::printf("\n%-24s %12s %11s %10s %10s %10s\n", "case (median)", "rows/s", "cpu ms/run",
              "allocs/row", "peak MB", "bytes/row");
  for (const char* name : names) {
    const double rate = c.counter(name, "rows/s");
    if (rate < 0) {
      std::printf("%-24s %12s\n", name, "not run");
      continue;
    }
    std::printf("%-24s %12.0f %11.1f %10.2f %10.1f %10.1f\n", name, rate, c.ns(name),
                c.counter(name, "allocs/row"), c.counter(name, "peak_MB"),
                c.counter(name, "bytes/row"));
  }
  auto ratio = [&](const char* what, const char* a, const char* b, const char* counter) {
    const double x = c.counter(a, counter), y = c.counter(b, counter);
    if (x > 0 && y > 0) std::printf("%-52s %8.2fx\n", what, x / y);
  };
  std::printf("\n");
  for (const char* kind : {"Int", "String", "DateTime", "List"}) {
    std::string k(kind);
    ratio(("key set vs DISTINCT, rows/s, " + k).c_str(), ("BM_KeySet_" + k).c_str(),
          ("BM_Distinct_" + k).c_str(), "rows/s");
    ratio(("key set vs grouping, rows/s, " + k).c_str(), ("BM_KeySet_" + k).c_str(),
          ("BM_GroupCount_" + k).c_str(), "rows/s");
  }
  ratio("ORDER BY LIMIT 10 vs full sort, rows/s", "BM_OrderByLimit10", "BM_OrderByFull", "rows/s");
  ratio("full sort vs ORDER BY LIMIT 10, peak RSS", "BM_OrderByFull", "BM_OrderByLimit10",
        "peak_MB");
  ratio("unsorted rows vs ORDER BY LIMIT 10, rows/s", "BM_RowsUnsorted", "BM_OrderByLimit10",
        "rows/s");
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  dadavid::cypher::Db::get();
  return dadavid::bench::run_with_medians(argc, argv, dadavid::cypher::print_summary);
}
