// CSR snapshot build at scale: seconds and peak heap bytes per adjacency
// entry (both directions included), for 1M nodes and 10M edges.
//
// The large case feeds the assembly from adjacency held in memory in the
// form `out_adj` stores it (pairs grouped by source, each source's 20-byte
// entries in LMDB's bytewise duplicate order), through the same
// `CsrBuilder` the LMDB build uses; a smaller case runs the whole LMDB
// build, cursor walks included, to show what the walks add.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "bench_dir.h"
#include "core/csr/build_csr.h"
#include "core/csr/csr_builder.h"
#include "core/store/adj_entry.h"
#include "core/store/keys.h"

// Heap accounting: every allocation through operator new is counted, so
// the peak of a build is what it really held at once.
namespace {
std::atomic<int64_t> g_live{0}, g_peak{0};

void note_alloc(void* p) {
  const int64_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}
void* counted_new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void counted_delete(void* p) {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) {
  return counted_new(n);
}
void* operator new[](size_t n) {
  return counted_new(n);
}
void operator delete(void* p) noexcept {
  counted_delete(p);
}
void operator delete[](void* p) noexcept {
  counted_delete(p);
}
void operator delete(void* p, size_t) noexcept {
  counted_delete(p);
}
void operator delete[](void* p, size_t) noexcept {
  counted_delete(p);
}

namespace dadavid::core {
namespace {

using Value20 = std::array<unsigned char, kAdjEntrySize>;

// Adjacency as `out_adj` holds it.
struct Adjacency {
  std::vector<NodeId> node_ids;
  std::vector<NodeId> sources;
  std::vector<Value20> values;
};

// Random targets and types; edge ids in creation order, which LMDB's
// bytewise duplicate order scrambles within each source.
Adjacency make_adjacency(uint64_t n, uint64_t m) {
  std::mt19937_64 rng(42);
  std::vector<uint64_t> start(n + 1, 0);
  std::vector<NodeId> src(m);
  for (auto& s : src) s = rng() % n, ++start[s + 1];
  for (uint64_t i = 0; i < n; ++i) start[i + 1] += start[i];
  Adjacency a;
  a.sources.resize(m);
  a.values.resize(m);
  std::vector<uint64_t> next(start.begin(), start.end() - 1);
  for (EdgeId e = 0; e < m; ++e) {
    const uint64_t p = next[src[e]]++;
    a.sources[p] = src[e];
    encode_adj_entry({static_cast<EdgeTypeId>(rng() % 8), rng() % n, e}, a.values[p].data());
  }
  for (uint64_t i = 0; i < n; ++i)
    std::sort(a.values.begin() + start[i], a.values.begin() + start[i + 1],
              [](const Value20& x, const Value20& y) { return x < y; });
  a.node_ids.resize(n);
  for (uint64_t i = 0; i < n; ++i) a.node_ids[i] = i;
  return a;
}

CsrSnapshot build_from(const Adjacency& a) {
  CsrBuilder b = CsrBuilder::start(a.node_ids, a.values.size()).value();
  for (size_t k = 0; k < a.values.size(); ++k) {
    std::string_view v(reinterpret_cast<const char*>(a.values[k].data()), kAdjEntrySize);
    if (!b.add_pair(a.sources[k], v).ok()) std::abort();
  }
  return std::move(b).finish();
}

void report(benchmark::State& state, const CsrSnapshot& snap, int64_t peak) {
  const double m = static_cast<double>(snap.entry_count());
  state.counters["nodes"] = static_cast<double>(snap.node_count());
  state.counters["edges"] = m;
  state.counters["peak_bytes_per_edge"] = static_cast<double>(peak) / m;
  state.counters["snapshot_bytes_per_edge"] = static_cast<double>(snap.memory_bytes()) / m;
}

void BM_CsrBuildInMemory(benchmark::State& state) {
  const Adjacency a = make_adjacency(state.range(0), state.range(1));
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t base = g_live.load();
    g_peak.store(base);
    CsrSnapshot snap = build_from(a);
    peak = g_peak.load() - base;
    state.PauseTiming();
    report(state, snap, peak);
    snap = CsrSnapshot{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CsrBuildInMemory)
    ->Args({1'000'000, 10'000'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// A database holding only what the build reads: node keys and `out_adj`.
class LmdbAdjacency {
 public:
  explicit LmdbAdjacency(const Adjacency& a) {
    OpenOptions opts;
    opts.map_size_gb = 8;
    storage_ = open_storage(dir_.path(), opts).value();
    lmdb::Txn t = begin_write(*storage_).value();
    const std::string record("\x92\x90\x91\xcc\x80", 5);
    for (NodeId id : a.node_ids)
      if (!t.put(storage_->nodes, node_key(id), record, MDB_APPEND).ok()) std::abort();
    for (size_t k = 0; k < a.values.size(); ++k) {
      std::string_view v(reinterpret_cast<const char*>(a.values[k].data()), kAdjEntrySize);
      if (!t.put(storage_->out_adj, node_key(a.sources[k]), v, MDB_APPENDDUP).ok()) std::abort();
    }
    if (!t.commit().ok()) std::abort();
  }
  const GraphStorage& storage() const { return *storage_; }

 private:
  dadavid::bench::BenchDir dir_{"bench-csr"};
  std::shared_ptr<GraphStorage> storage_;
};

void BM_CsrBuildFromLmdb(benchmark::State& state) {
  const LmdbAdjacency db(make_adjacency(state.range(0), state.range(1)));
  for (auto _ : state) {
    const int64_t base = g_live.load();
    g_peak.store(base);
    CsrSnapshot snap = build_csr(db.storage(), false).value();
    const int64_t peak = g_peak.load() - base;
    state.PauseTiming();
    report(state, snap, peak);
    snap = CsrSnapshot{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CsrBuildFromLmdb)
    ->Args({1'000'000, 10'000'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
}  // namespace dadavid::core

BENCHMARK_MAIN();
