// What following other processes' commits costs a point lookup. Every call
// of the Python methods starts with `account_commits(h)` (a read of the
// environment's last transaction id and one atomic load), and a read query
// accounts for the state of its snapshot (one more atomic load). Measured
// here: the point lookup through the query entry, the lookup with one more
// call check before it, and the two checks alone in a loop; the lookups run
// alternately, the order turning every round, on one open handle with
// built property columns. The table gives the medians and the checks'
// share of a lookup.
//
//   bench_commit_check [DADAVID_BENCH_ROUNDS=31]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alternating.h"
#include "bench_dir.h"
#include "core/commit_sync.h"
#include "core/graph_handle.h"
#include "cypher/exec/statement/execute_statement.h"

namespace dadavid {
namespace {

template <class T>
void check(const T& r) {
  if (!r.ok()) {
    std::fprintf(stderr, "failed\n");
    std::exit(1);
  }
}

constexpr int kNodes = 10000;
constexpr int kLookupsPerRun = 2000;
constexpr int kChecksPerRun = 1000000;

void BM_CommitCheck(benchmark::State& state) {
  bench::BenchDir dir("commit-check");
  auto opened = core::open_graph(dir.path());
  check(opened);
  const core::GraphHandle& h = **opened;
  const cypher::ProcedureRegistry none;
  check(cypher::execute_query(
      h, "UNWIND range(1, " + std::to_string(kNodes) + ") AS i CREATE (:C {v: i})", json::Value(),
      none));
  auto middle = cypher::execute_query(
      h, "MATCH (n:C {v: " + std::to_string(kNodes / 2) + "}) RETURN id(n)", json::Value(), none);
  check(middle);
  const std::string text = "MATCH (n) WHERE id(n) = $id RETURN n.v";
  json::Value params = json::Value::object({});
  params.set("id", middle->rows.at(0).at(0));
  auto lookup = [&] {
    auto r = cypher::execute_query(h, text, params, none);
    check(r);
    benchmark::DoNotOptimize(r->rows.size());
  };
  // Builds the columns, so no side times a build.
  for (int i = 0; i < 100; ++i) lookup();

  const uint64_t at = h.storage->env->last_txn_id();
  const int rounds =
      std::getenv("DADAVID_BENCH_ROUNDS") ? std::atoi(std::getenv("DADAVID_BENCH_ROUNDS")) : 31;
  std::vector<bench::Contender> contenders = {
      {"lookup",
       [&] {
         for (int i = 0; i < kLookupsPerRun; ++i) lookup();
       }},
      {"lookup + call check",
       [&] {
         for (int i = 0; i < kLookupsPerRun; ++i) {
           core::account_commits(h);
           lookup();
         }
       }},
      {"call check",
       [&] {
         for (int i = 0; i < kChecksPerRun; ++i) core::account_commits(h);
       }},
      {"snapshot check",
       [&] {
         for (int i = 0; i < kChecksPerRun; ++i) core::account_commits(h, at);
       }},
  };
  std::vector<double> medians;
  for (auto _ : state) medians = bench::alternating_medians(contenders, rounds);

  const double lookup_ns = medians[0] / kLookupsPerRun * 1e9;
  const double with_check_ns = medians[1] / kLookupsPerRun * 1e9;
  const double call_ns = medians[2] / kChecksPerRun * 1e9;
  const double snapshot_ns = medians[3] / kChecksPerRun * 1e9;
  std::printf("\n%-34s %12s %10s\n", "work (median of rounds)", "ns each", "of lookup");
  std::printf("%-34s %12.1f %9.2f%%\n", "point lookup through query", lookup_ns, 100.0);
  std::printf("%-34s %12.1f %9.2f%%\n", "lookup with one more call check", with_check_ns,
              100.0 * with_check_ns / lookup_ns);
  std::printf("%-34s %12.2f %9.3f%%\n", "call check (last txn id)", call_ns,
              100.0 * call_ns / lookup_ns);
  std::printf("%-34s %12.2f %9.3f%%\n", "snapshot check (atomic)", snapshot_ns,
              100.0 * snapshot_ns / lookup_ns);
  std::printf("%-34s %12.2f %9.3f%%\n\n", "both checks of one query call", call_ns + snapshot_ns,
              100.0 * (call_ns + snapshot_ns) / lookup_ns);
  state.counters["lookup_ns"] = lookup_ns;
  state.counters["check_ns"] = call_ns + snapshot_ns;
  state.counters["check_share_pct"] = 100.0 * (call_ns + snapshot_ns) / lookup_ns;
}

BENCHMARK(BM_CommitCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dadavid

BENCHMARK_MAIN();
