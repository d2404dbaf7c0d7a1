// The cost of the transaction gate: a read transaction that gets one key,
// through `Txn` (gate counted, fork generation checked) against the same
// calls made on LMDB directly on the same environment, on 1 and 4 threads.
// Both sides do the same work: begin a read transaction, one `mdb_get` of a
// node key, abort. Each pair runs in alternating order over repetitions;
// Google Benchmark reports the medians, and the ratio is gated / raw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/graph_handle.h"
#include "core/store/keys.h"

namespace dadavid::core {
namespace {

constexpr uint64_t kNodes = 10'000;

GraphHandle& shared_handle() {
  static std::shared_ptr<GraphHandle> h = [] {
    auto dir = std::filesystem::temp_directory_path() / "dadavid-bench-txn";
    std::filesystem::remove_all(dir);
    auto opened = open_graph(dir.string()).value();
    lmdb::Txn t = begin_write(*opened->storage).value();
    const std::string record("\x92\x90\x91\xcc\x80", 5);
    for (NodeId id = 0; id < kNodes; ++id)
      if (!t.put(opened->storage->nodes, node_key(id), record, MDB_APPEND).ok()) std::abort();
    if (!t.commit().ok()) std::abort();
    return opened;
  }();
  return *h;
}

void BM_ReadTxnGated(benchmark::State& state) {
  const GraphStorage& s = *shared_handle().storage;
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    lmdb::Txn t = begin_read(s).value();
    auto v = t.get(s.nodes, node_key(i++ % kNodes)).value();
    benchmark::DoNotOptimize(v);
  }
}

void BM_ReadTxnRaw(benchmark::State& state) {
  const GraphStorage& s = *shared_handle().storage;
  MDB_env* env = s.env->raw();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    MDB_txn* t = nullptr;
    if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &t) != 0) std::abort();
    std::string key = node_key(i++ % kNodes);
    MDB_val k{key.size(), key.data()}, v;
    benchmark::DoNotOptimize(mdb_get(t, s.nodes.dbi, &k, &v));
    mdb_txn_abort(t);
  }
}

// Registered in alternating order so that neither side always runs first.
void register_pairs() {
  for (int threads : {1, 4}) {
    for (int round = 0; round < 2; ++round) {
      bool gated_first = round == 0;
      for (int side = 0; side < 2; ++side) {
        bool gated = (side == 0) == gated_first;
        auto* b = benchmark::RegisterBenchmark(gated ? "ReadTxn/gated" : "ReadTxn/raw",
                                               gated ? BM_ReadTxnGated : BM_ReadTxnRaw);
        b->Threads(threads)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
      }
    }
  }
}

}  // namespace
}  // namespace dadavid::core

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  dadavid::core::register_pairs();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
