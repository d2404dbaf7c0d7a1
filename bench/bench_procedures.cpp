// What the procedure layer costs on top of its kernel, on a database that
// bench_procedures.py writes: for each procedure, the kernel called
// directly, the procedure through the built-in dispatcher (kernel plus
// rows), the whole CALL statement through the query entry (resolution,
// binding, plan and row pipeline), and the statement with its result
// written as JSON text (what `query` returns, less the Python string). The
// four run alternately, in turned-around order every other round, on the
// same open handle; the medians are counters in ms. Then, for the
// procedures users mostly read through an aggregate or a top-k, the kernel
// alone against that query (CALL ... YIELD ... RETURN count(DISTINCT ...) or
// ORDER BY ... LIMIT), alternately, with query / kernel as `query_ratio`.
//
//   DADAVID_BENCH_DB=<database dir> [DADAVID_BENCH_ROUNDS=3]
//   DADAVID_BENCH_SOURCE=<id> DADAVID_BENCH_TARGET=<id>
//     bench_procedures [google benchmark flags]
//
// Before the first round every procedure runs once, so the snapshot and
// the matrices (with the PageRank tier) exist and no side times a build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/algo/communities.h"
#include "core/algo/pagerank.h"
#include "core/algo/shortest_paths.h"
#include "core/algo/triangles.h"
#include "core/graph_handle.h"
#include "core/graphblas/matrices_gate.h"
#include "cypher/exec/statement/execute_statement.h"
#include "cypher/procedures/run_builtin_procedure.h"

namespace dadavid {
namespace {

uint64_t env_u64(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

const core::GraphHandle& handle() {
  static std::shared_ptr<core::GraphHandle> h = [] {
    const char* path = std::getenv("DADAVID_BENCH_DB");
    if (!path) {
      std::fprintf(stderr, "DADAVID_BENCH_DB names no database (bench_procedures.py writes one)\n");
      std::exit(2);
    }
    auto opened = core::open_graph(path, core::OpenOptions{0});
    if (!opened.ok()) {
      std::fprintf(stderr, "%s\n", opened.error().message().c_str());
      std::exit(2);
    }
    return std::move(opened).value();
  }();
  return *h;
}

template <class T>
void check(const T& r) {
  if (!r.ok()) {
    std::fprintf(stderr, "failed\n");
    std::exit(1);
  }
}

struct Case {
  const char* name;
  std::string procedure;
  std::vector<json::Value> args;
  std::function<void()> kernel;
  std::string query;  // empty: none
};

std::vector<Case> cases() {
  const uint64_t s = env_u64("DADAVID_BENCH_SOURCE", 0);
  const uint64_t t = env_u64("DADAVID_BENCH_TARGET", 1);
  return {
      {"pageRank",
       "dadavid.pageRank",
       {},
       [] { check(core::page_rank_list(handle(), 20, 0.85f)); },
       "CALL dadavid.pageRank() YIELD nodeId, score "
       "RETURN nodeId, score ORDER BY score DESC, nodeId LIMIT 10"},
      {"wcc",
       "dadavid.wcc",
       {},
       [] { check(core::weakly_connected_components(handle())); },
       "CALL dadavid.wcc() YIELD componentId RETURN count(DISTINCT componentId)"},
      {"scc",
       "dadavid.scc",
       {},
       [] {
         check(core::with_current_matrices(
             handle(), core::MatrixTiers{}, true,
             [](const core::GraphMatrices&,
                const core::CsrSnapshot& snap) -> core::CoreResult<void> {
               benchmark::DoNotOptimize(core::strongly_connected_components(snap));
               return {};
             }));
       },
       ""},
      {"shortestPath",
       "dadavid.shortestPath",
       {json::Value(s), json::Value(t)},
       [s, t] { check(core::shortest_path(handle(), s, t)); },
       ""},
      {"triangleCount",
       "dadavid.triangleCount",
       {},
       [] { check(core::count_triangles(handle(), core::TriangleSpec{})); },
       ""},
  };
}

std::string call_text(const Case& c) {
  std::string text = "CALL " + c.procedure + "(";
  for (size_t i = 0; i < c.args.size(); ++i)
    text += (i ? ", " : "") + std::to_string(c.args[i].as_u64());
  return text + ")";
}

double ms_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Each side's median over the rounds, the sides run alternately, in
// turned-around order every other round; every side runs once untimed
// first, which builds whatever is missing.
std::vector<double> alternated_medians(benchmark::State& state,
                                       const std::vector<std::function<void()>>& sides) {
  for (auto& side : sides) side();
  const size_t rounds = env_u64("DADAVID_BENCH_ROUNDS", 3);
  std::vector<std::vector<double>> times(sides.size());
  for (auto _ : state) {
    for (size_t round = 0; round < rounds; ++round)
      for (size_t k = 0; k < sides.size(); ++k) {
        const size_t side = round % 2 ? sides.size() - 1 - k : k;
        times[side].push_back(ms_of(sides[side]));
      }
  }
  std::vector<double> out;
  for (auto& t : times) out.push_back(median(std::move(t)));
  return out;
}

std::function<void()> query_side(const std::string& text) {
  return [text] {
    static const cypher::ProcedureRegistry none;
    auto r = cypher::execute_query(handle(), text, json::Value(), none);
    check(r);
    benchmark::DoNotOptimize(r->to_json());
  };
}

void BM_ProcedureLayer(benchmark::State& state, size_t which) {
  const Case c = cases()[which];
  const core::GraphHandle& h = handle();
  const std::string text = call_text(c);
  const cypher::ProcedureRegistry none;
  std::vector<std::function<void()>> sides = {
      c.kernel,
      [&] { check(cypher::run_builtin_procedure(h, c.procedure, c.args)); },
      [&] {
        auto r = cypher::execute_query(h, text, json::Value(), none);
        check(r);
        benchmark::DoNotOptimize(r->rows.size());
      },
      query_side(text),
  };
  const std::vector<double> ms = alternated_medians(state, sides);
  state.counters["kernel_ms"] = ms[0];
  state.counters["procedure_ms"] = ms[1];
  state.counters["statement_ms"] = ms[2];
  state.counters["text_ms"] = ms[3];
}

// The kernel alone against the query that reads it through CALL (an
// aggregate or a top-k over the procedure's rows), only these two: the
// standalone statements above make and free a row per node, which leaves
// the allocator's heap trimmed for whatever runs next.
void BM_KernelAgainstQuery(benchmark::State& state, size_t which) {
  const Case c = cases()[which];
  const std::vector<double> ms = alternated_medians(state, {c.kernel, query_side(c.query)});
  state.counters["kernel_ms"] = ms[0];
  state.counters["query_ms"] = ms[1];
  state.counters["query_ratio"] = ms[1] / ms[0];
}

BENCHMARK_CAPTURE(BM_ProcedureLayer, pageRank, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcedureLayer, wcc, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcedureLayer, scc, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcedureLayer, shortestPath, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcedureLayer, triangleCount, 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelAgainstQuery, pageRank, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelAgainstQuery, wcc, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dadavid

BENCHMARK_MAIN();
