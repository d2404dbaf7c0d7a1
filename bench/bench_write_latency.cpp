// Write latency with and without a background snapshot rebuild running:
// p50 and p99 of single committed writes (one node and one edge, published
// as the write paths do) over a graph of 400k nodes and 2M edges, whose
// rebuild takes long enough that writes keep meeting one.
//
// "idle" claims the rebuild once and never runs it, so no rebuild ever
// competes; "rebuilding" uses the real background thread, which with
// continuous writes runs pass after pass. There, `during_*` are the
// percentiles of the writes that started while a pass was running and
// `rebuild_share` is their fraction. `publish_p99_us` is the after-commit
// publication alone (generation, delta, count, thread start), the only
// part of a write that meets the snapshot upkeep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "bench_dir.h"
#include "core/graph_handle.h"
#include "core/snapshot/publish.h"
#include "core/store/adj_entry.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/write_frame.h"
#include "core/store/writes.h"

namespace dadavid::core {
namespace {

constexpr uint64_t kNodes = 400'000;
constexpr uint64_t kEdges = 2'000'000;
constexpr int kWrites = 4000;

// Node records and `out_adj` only: what a rebuild reads, plus the counters
// so that new ids follow the preloaded ones.
void preload(const GraphStorage& s) {
  lmdb::Txn t = begin_write(s).value();
  const std::string record("\x92\x90\x91\xcc\x80", 5);
  for (NodeId id = 0; id < kNodes; ++id)
    if (!t.put(s.nodes, node_key(id), record, MDB_APPEND).ok()) std::abort();
  std::mt19937_64 rng(1);
  const uint64_t per_node = kEdges / kNodes;
  EdgeId e = 0;
  for (NodeId src = 0; src < kNodes; ++src) {
    std::vector<std::array<unsigned char, kAdjEntrySize>> vals(per_node);
    for (auto& v : vals) encode_adj_entry({0, rng() % kNodes, e++}, v.data());
    std::sort(vals.begin(), vals.end());
    for (auto& v : vals)
      if (!t.put(s.out_adj, node_key(src),
                 std::string_view(reinterpret_cast<const char*>(v.data()), v.size()), MDB_APPENDDUP)
               .ok())
        std::abort();
  }
  if (!put_u64_meta(s, t, kNextNodeId, kNodes).ok()) std::abort();
  if (!put_u64_meta(s, t, kNextEdgeId, e).ok()) std::abort();
  if (!t.commit().ok()) std::abort();
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * (v.size() - 1))];
}

void BM_WriteLatency(benchmark::State& state) {
  const bool rebuilding = state.range(0) == 1;
  const dadavid::bench::BenchDir dir("bench-write-latency");
  auto h = open_graph(dir.path()).value();
  preload(*h->storage);
  if (!rebuilding) h->snapshot->start_thread = [](std::function<void()>) { return true; };

  std::mt19937_64 rng(2);
  std::vector<double> micros, during, publish;
  for (auto _ : state) {
    for (int i = 0; i < kWrites; ++i) {
      const NodeId target = rng() % kNodes;
      const bool running = rebuilding && h->snapshot->rebuild_running.load();
      const auto t0 = std::chrono::steady_clock::now();
      {
        std::lock_guard lock(*h->write_lock);
        WriteDelta d;
        auto r = run_write(*h, [&](lmdb::Txn& t) -> CoreResult<void> {
          NodeId n = DADAVID_TRY(insert_node(*h->storage, t, {}, json::Value::empty_object()));
          EdgeId e =
              DADAVID_TRY(insert_edge(*h->storage, t, n, target, "T", json::Value::empty_object()));
          d.new_nodes.push_back(n);
          d.new_edges.push_back(e);
          d.added_edges.emplace_back(n, target);
          return {};
        });
        if (!r.ok()) std::abort();
        const auto p0 = std::chrono::steady_clock::now();
        publish_write(*h, d, 2);
        publish.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - p0)
                .count());
      }
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      micros.push_back(us);
      if (running) during.push_back(us);
    }
  }
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
  if (!during.empty()) {
    state.counters["during_p50_us"] = percentile(during, 0.50);
    state.counters["during_p99_us"] = percentile(during, 0.99);
  }
  state.counters["publish_p99_us"] = percentile(publish, 0.99);
  state.counters["rebuild_share"] = static_cast<double>(during.size()) / micros.size();

  // Let a running pass finish before the directory goes.
  while (h->snapshot->rebuild_running.load() && rebuilding)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  h.reset();  // closed before its directory goes
}
BENCHMARK(BM_WriteLatency)
    ->ArgName("rebuilding")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace dadavid::core

BENCHMARK_MAIN();
