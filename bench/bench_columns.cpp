// Gathering one property of 1000 nodes through the built node columns
// against reading and decoding the 1000 records directly (the path the
// direct-read policy takes), plus the full column build and a refresh after
// a batch of noted changes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "bench_dir.h"
#include "core/columns/column_build.h"
#include "core/columns/column_reads.h"
#include "core/columns/property_columns_cache.h"
#include "core/store/storage.h"
#include "core/store/writes.h"

namespace dadavid::core {
namespace {

// Also the exclusive upper bound of the ids that random_ids draws, so the gathers spread over the
// whole node set.
constexpr int64_t kNodes = 1'000'000;
constexpr size_t kGather = 1000;

// The values depend on i alone, so each run stores the same data. For i = 7: age 7, city "Porto"
// (7 % 3 is 1), name "person-7", score 1.0, verified false. Names are unique, while city takes
// just three values, which the dictionary gather checks.
json::Value props_of(int64_t i) {
  return json::Value::object({{"age", i % 90},
                              {"city", i % 3 == 0 ? "Lisbon" : (i % 3 == 1 ? "Porto" : "Faro")},
                              {"name", "person-" + std::to_string(i)},
                              {"score", static_cast<double>(i) / 7.0},
                              {"verified", i % 2 == 0}});
}

// One database and one column cache shared by the benchmarks, set up on the first call of get().
// Each benchmark calls get() before its loop, which keeps the setup out of the measured time.
class Fixture {
 public:
  static Fixture& get() {
    static Fixture f;
    return f;
  }
  const GraphStorage& storage() const { return *storage_; }
  PropertyColumnsCache& cache() { return cache_; }

 private:
  Fixture() {
    storage_ = open_storage(dir_.path(), {2}).value();
    auto start = std::chrono::steady_clock::now();
    lmdb::Txn txn = begin_write(*storage_).value();
    // All nodes go into a single transaction, so the setup pays for one commit; the time printed
    // below includes it.
    for (int64_t i = 0; i < kNodes; ++i)
      if (!insert_node(*storage_, txn, {"P"}, props_of(i)).ok()) std::abort();
    if (!txn.commit().ok()) std::abort();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "setup: %lld nodes inserted in %.2f s\n", static_cast<long long>(kNodes),
                 secs);
    // Build once, as the 4096th direct read would.
    if (!with_current_columns(*storage_, cache_, [](const PropertyColumns&) {
           // The callback has nothing to read: the call is made for its effect on the cache, so
           // that no timed gather pays for the first build.
           return CoreResult<void>{};
         }).ok())
      std::abort();
  }
  // Initialised first, because the constructor opens the storage inside this directory.
  dadavid::bench::BenchDir dir_{"bench-columns"};
  std::shared_ptr<GraphStorage> storage_;
  PropertyColumnsCache cache_{PropertyColumnsCache::Space::Nodes};
};

// A fixed seed repeats the same ids: the three gathers all pass 3 and so read the same nodes. Ids
// are drawn independently, so one may occur twice.
std::vector<uint64_t> random_ids(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> ids(kGather);
  for (auto& id : ids) id = rng() % kNodes;
  return ids;
}

void BM_GatherColumns(benchmark::State& state) {
  Fixture& f = Fixture::get();
  const auto ids = random_ids(3);
  for (auto _ : state) {
    auto values = gather_node_property(f.storage(), f.cache(), ids, "score");
    if (!values.ok()) state.SkipWithError("gather failed");
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kGather));
}
BENCHMARK(BM_GatherColumns)->Unit(benchmark::kMicrosecond);

void BM_GatherColumnsDict(benchmark::State& state) {
  Fixture& f = Fixture::get();
  const auto ids = random_ids(3);
  for (auto _ : state) {
    auto values = gather_node_property_dict(f.storage(), f.cache(), ids, "city");
    // The dictionary should hold each distinct city once; 1000 random ids practically always meet
    // all three.
    if (!values.ok() || values->values.size() != 3) state.SkipWithError("gather failed");
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kGather));
}
BENCHMARK(BM_GatherColumnsDict)->Unit(benchmark::kMicrosecond);

// The direct path: one read transaction, each record read and decoded.
void BM_GatherDirectRecords(benchmark::State& state) {
  Fixture& f = Fixture::get();
  const auto ids = random_ids(3);
  for (auto _ : state) {
    auto loaded = load_node_props_batch(f.storage(), ids);
    if (!loaded.ok()) state.SkipWithError("load failed");
    std::vector<json::Value> values;
    values.reserve(ids.size());
    for (const auto& props : *loaded) {
      const json::Value* v = props->find("score");
      // A node without the property still gets an entry, which keeps the values aligned with the
      // ids.
      values.push_back(v ? *v : json::Value());
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kGather));
}
BENCHMARK(BM_GatherDirectRecords)->Unit(benchmark::kMicrosecond);

void BM_BuildNodeColumns(benchmark::State& state) {
  Fixture& f = Fixture::get();
  for (auto _ : state) {
    // Builds straight from the storage, bypassing the fixture's cache, so each iteration pays for
    // a whole build and for freeing its result.
    auto set = build_node_property_columns(f.storage());
    if (!set.ok()) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(set);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNodes));
}
BENCHMARK(BM_BuildNodeColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

// A refresh after 4096 noted changes: one chunk re-read and applied.
void BM_RefreshAfterNotedChanges(benchmark::State& state) {
  Fixture& f = Fixture::get();
  const auto ids = random_ids(5);
  for (auto _ : state) {
    // Noted anew in each iteration, within the measured time, so that the refresh has changes
    // pending. This makes 4 x 1000 = 4000 notes over at most 1000 distinct ids; no record is
    // written, so the stored data stays as the other benchmarks expect it.
    for (int k = 0; k < 4; ++k) f.cache().note_changed_ids(ids);
    auto r = with_current_columns(f.storage(), f.cache(),
                                  [](const PropertyColumns&) { return CoreResult<void>{}; });
    if (!r.ok()) state.SkipWithError("refresh failed");
  }
  // Counts notes, repeats included, not distinct nodes.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 4 * kGather));
}
BENCHMARK(BM_RefreshAfterNotedChanges)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dadavid::core

BENCHMARK_MAIN();
