// Graph store write and read paths against raw LMDB doing the same puts and
// gets: node creation (1 label, 5 properties) inside one write transaction,
// and node load by id.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/graph_handle.h"
#include "core/store/node_batch.h"
#include "core/store/keys.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "core/store/writes.h"

namespace {

using namespace dadavid;

constexpr int kNodes = 100000;

std::string temp_dir() {
  std::string d = (std::filesystem::temp_directory_path() / "dadavid-bench-XXXXXX").string();
  if (!::mkdtemp(d.data())) std::abort();
  return d;
}

json::Value props_of(int i) {
  return json::Value::object({{"name", "person-" + std::to_string(i)},
                              {"age", i % 90},
                              {"score", i * 0.25},
                              {"active", i % 2 == 0},
                              {"city", i % 3 ? "Lisbon" : "Porto"}});
}

// Argument 1: one batch, as `add_nodes` runs it; 0: `insert_node` one by one.
void BM_InsertNodes(benchmark::State& state) {
  bool batched = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = temp_dir();
    auto h = core::open_graph(dir, core::OpenOptions{4}).value();
    const core::GraphStorage& s = h->store();
    std::vector<json::Value> props;
    for (int i = 0; i < kNodes; ++i) props.push_back(props_of(i));
    std::vector<std::string> labels{"Person"};
    state.ResumeTiming();

    auto txn = core::begin_write(s).value();
    if (batched) {
      auto batch = core::NodeBatch::open(s, txn).value();
      for (int i = 0; i < kNodes; ++i)
        if (!batch.insert(labels, props[i]).ok()) std::abort();
      if (!batch.finish().ok()) std::abort();
    } else {
      for (int i = 0; i < kNodes; ++i)
        if (!core::insert_node(s, txn, labels, props[i]).ok()) std::abort();
    }
    if (!txn.commit().ok()) std::abort();

    state.PauseTiming();
    h.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// The floor: the same record bytes and keys (record, label key, count and
// counter puts, and the five property-index keys) put directly.
void BM_RawLmdbPuts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = temp_dir();
    auto h = core::open_graph(dir, core::OpenOptions{4}).value();
    const core::GraphStorage& s = h->store();
    std::vector<std::string> records;
    for (int i = 0; i < kNodes; ++i) {
      core::NodeRecord rec{{0}, core::encode_props(props_of(i)).value()};
      records.push_back(core::encode_node_record(rec).value());
    }
    std::string counter(8, '\0');
    state.ResumeTiming();

    auto txn = core::begin_write(s).value();
    for (int i = 0; i < kNodes; ++i) {
      std::string key = core::node_key(i);
      if (!txn.put(s.nodes, key, records[i]).ok()) std::abort();
      if (!txn.put(s.label_idx, core::label_idx_key(0, i), {}).ok()) std::abort();
      if (!txn.put(s.meta, "next_node_id", counter).ok()) std::abort();
      if (!txn.put(s.meta, "stats:l:0", counter).ok()) std::abort();
      for (int p = 0; p < 5; ++p) {
        std::string ik =
            core::label_prefix(0) + core::label_prefix(p) + records[i].substr(0, 12) + key;
        if (!txn.put(s.node_prop_idx, ik, {}).ok()) std::abort();
      }
    }
    if (!txn.commit().ok()) std::abort();

    state.PauseTiming();
    h.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

struct LoadedDb {
  std::string dir;
  std::shared_ptr<core::GraphHandle> h;
  LoadedDb() : dir(temp_dir()) {
    h = core::open_graph(dir, core::OpenOptions{4}).value();
    auto txn = core::begin_write(h->store()).value();
    for (int i = 0; i < kNodes; ++i)
      if (!core::insert_node(h->store(), txn, {"Person"}, props_of(i)).ok()) std::abort();
    if (!txn.commit().ok()) std::abort();
  }
  ~LoadedDb() {
    h.reset();
    std::filesystem::remove_all(dir);
  }
};

LoadedDb& loaded() {
  static LoadedDb db;
  return db;
}

void BM_LoadNodeById(benchmark::State& state) {
  const core::GraphStorage& s = loaded().h->store();
  uint64_t i = 0;
  for (auto _ : state) {
    auto rec = core::load_node_record(s, (i++ * 7919) % kNodes);
    benchmark::DoNotOptimize(rec);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RawLmdbGet(benchmark::State& state) {
  const core::GraphStorage& s = loaded().h->store();
  uint64_t i = 0;
  for (auto _ : state) {
    auto txn = core::begin_read(s).value();
    auto v = txn.get(s.nodes, core::node_key((i++ * 7919) % kNodes));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_InsertNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawLmdbPuts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadNodeById);
BENCHMARK(BM_RawLmdbGet);

}  // namespace

BENCHMARK_MAIN();
