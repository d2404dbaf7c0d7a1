// Property index lookups over one million indexed values: equality and
// range lookups per second, and a 1%-selective range through the index
// against a scan of the whole label that filters each decoded record.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "base/bytes.h"
#include "bench_dir.h"
#include "core/index/encoding.h"
#include "core/index/lookups.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "core/store/storage.h"
#include "core/store/writes.h"

namespace dadavid::core {
namespace {

constexpr int64_t kNodes = 1'000'000;
constexpr int64_t kOnePercent = kNodes / 100;

// One database for the whole run: nodes 0..n-1 under label "N" with the
// property "v" = id, written in a single write transaction.
class Fixture {
 public:
  static Fixture& get() {
    static Fixture f;
    return f;
  }
  const GraphStorage& storage() const { return *storage_; }

 private:
  Fixture() {
    storage_ = open_storage(dir_.path(), {4}).value();
    auto start = std::chrono::steady_clock::now();
    lmdb::Txn txn = begin_write(*storage_).value();
    for (int64_t i = 0; i < kNodes; ++i)
      if (!insert_node(*storage_, txn, {"N"}, json::Value::object({{"v", i}})).ok()) std::abort();
    if (!txn.commit().ok()) std::abort();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "setup: %lld nodes inserted in %.2f s\n", static_cast<long long>(kNodes),
                 secs);
  }
  dadavid::bench::BenchDir dir_{"bench-index"};
  std::shared_ptr<GraphStorage> storage_;
};

void BM_EqLookup(benchmark::State& state) {
  const GraphStorage& s = Fixture::get().storage();
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    auto ids = index_lookup_eq(s, "N", "v", static_cast<int64_t>(rng() % kNodes));
    if (!ids.ok() || ids->size() != 1) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(ids);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EqLookup);

// A range of `state.range(0)` consecutive values.
void BM_RangeLookup(benchmark::State& state) {
  const GraphStorage& s = Fixture::get().storage();
  const int64_t width = state.range(0);
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    int64_t lo = static_cast<int64_t>(rng() % (kNodes - width));
    auto ids = index_lookup_range(s, "N", "v", lo, true, lo + width, false);
    if (!ids.ok() || static_cast<int64_t>(ids->size()) != width) state.SkipWithError("bad range");
    benchmark::DoNotOptimize(ids);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RangeLookup)->Arg(10)->Arg(kOnePercent)->Unit(benchmark::kMicrosecond);

// The same narrow range answered by visiting every entry of the pair and
// filtering: what a lookup costs when it does not seek to its bounds.
void BM_RangeFullPrefixWalk(benchmark::State& state) {
  const GraphStorage& s = Fixture::get().storage();
  std::mt19937_64 rng(2);
  lmdb::Txn probe = begin_read(s).value();
  const std::string prefix = prop_index_prefix(*get_label_id(s, probe, "N").value(),
                                               *get_prop_key_id(s, probe, "v").value());
  probe.abort();
  for (auto _ : state) {
    int64_t lo = static_cast<int64_t>(rng() % (kNodes - 10));
    const std::string lo_e = *encode_index_value(json::Value(lo));
    const std::string hi_e = *encode_index_value(json::Value(lo + 10));
    lmdb::Txn txn = begin_read(s).value();
    lmdb::Cursor cur = lmdb::Cursor::open(txn, s.node_prop_idx).value();
    std::vector<NodeId> hits;
    std::string_view k = prefix, v;
    for (bool more = cur.get(MDB_SET_RANGE, k, v).value(); more;
         more = cur.get(MDB_NEXT, k, v).value()) {
      if (k.substr(0, prefix.size()) != prefix) break;
      std::string_view e = k.substr(8, k.size() - 16);
      if (e >= lo_e && e < hi_e) hits.push_back(get_be64(ubytes(k) + k.size() - 8));
    }
    if (hits.size() != 10) state.SkipWithError("bad walk");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RangeFullPrefixWalk)->Unit(benchmark::kMillisecond);

// What answering the 1% range costs without the index: every node of the
// label read, decoded and filtered.
void BM_LabelScanFilter(benchmark::State& state) {
  const GraphStorage& s = Fixture::get().storage();
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    int64_t lo = static_cast<int64_t>(rng() % (kNodes - kOnePercent)), hi = lo + kOnePercent;
    lmdb::Txn txn = begin_read(s).value();
    std::vector<NodeId> hits;
    const std::vector<NodeId> ids = scan_label_idx(s, txn, "N").value();
    for (NodeId id : ids) {
      auto rec = get_node_record(s, txn, id).value();
      if (!rec) continue;
      json::Value props = decode_props(rec->props).value();
      const json::Value* v = props.find("v");
      if (v && v->is_integer() && v->as_u64() >= static_cast<uint64_t>(lo) &&
          v->as_u64() < static_cast<uint64_t>(hi))
        hits.push_back(id);
    }
    if (static_cast<int64_t>(hits.size()) != kOnePercent) state.SkipWithError("bad scan");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LabelScanFilter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dadavid::core

BENCHMARK_MAIN();
