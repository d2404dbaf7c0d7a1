// Graph store write and read paths against raw LMDB doing the same work, in
// one run: each round runs every contender once in a rotating order, and the
// medians are printed with their ratios.
//
// Writes: 100k nodes (1 label, 5 properties of varied values) in one write
// transaction, committed: `insert_node` one by one, the node batch that
// `add_nodes` uses, and the floor: the same records, label keys and
// property-index keys (the store's real keys, from the values' encodings)
// and the counter and count put once, by plain puts in the order the nodes
// come.
//
// Reads by id in random order: what `get_node` does (a read transaction of
// its own, the record decoded, the property blob decoded and written as JSON
// text), against a read transaction and a get of the same JSON text stored
// as such, copied out.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "alternating.h"
#include "bench_dir.h"
#include "core/graph_handle.h"
#include "core/index/encoding.h"
#include "core/store/keys.h"
#include "core/store/node_batch.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "core/store/writes.h"
#include "json/writer.h"

namespace {

using namespace dadavid;
using bench::alternating_medians;

constexpr int kNodes = 100000;
constexpr int kReads = 200000;
constexpr int kRounds = 5;

// Values as applications store them: unique names, ages and cities that
// repeat, scores that do not, a flag.
std::vector<json::Value> make_props() {
  std::mt19937_64 rng(7);
  const char* cities[] = {"Lisbon", "Oslo", "Quito", "Hanoi", "Perth", "Accra", "Lima", "Riga"};
  std::vector<json::Value> out;
  out.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i)
    out.push_back(json::Value::object({{"name", "person-" + std::to_string(i)},
                                       {"age", static_cast<int>(18 + rng() % 72)},
                                       {"score", static_cast<double>(rng() % 10000000) / 100000.0},
                                       {"city", cities[rng() % 8]},
                                       {"active", rng() % 2 == 0}}));
  return out;
}

const std::vector<json::Value>& props() {
  static const std::vector<json::Value> p = make_props();
  return p;
}

// A fresh database per run, removed afterwards.
struct FreshDb {
  dadavid::bench::BenchDir dir{"bench-store"};
  std::shared_ptr<core::GraphHandle> h = core::open_graph(dir.path(), core::OpenOptions{4}).value();
  const core::GraphStorage& s() const { return h->store(); }
};

// The database each write contender fills, made and removed untimed.
std::optional<FreshDb> g_db;

void insert_one_by_one() {
  FreshDb& db = *g_db;
  auto txn = core::begin_write(db.s()).value();
  const std::vector<std::string> labels{"Person"};
  for (const json::Value& p : props())
    if (!core::insert_node(db.s(), txn, labels, p).ok()) std::abort();
  if (!txn.commit().ok()) std::abort();
}

void insert_batch() {
  FreshDb& db = *g_db;
  auto txn = core::begin_write(db.s()).value();
  const std::vector<std::string> labels{"Person"};
  {
    auto batch = core::NodeBatch::open(db.s(), txn).value();
    for (const json::Value& p : props())
      if (!batch.insert(labels, p).ok()) std::abort();
    if (!batch.finish().ok()) std::abort();
  }
  if (!txn.commit().ok()) std::abort();
}

// What the store writes for the nodes, prepared outside the timing: the
// records and every key. Property key ids are given in name order, as the
// first node of a fresh database creates them.
struct FloorPuts {
  std::vector<std::string> records, label_keys, index_keys;
  FloorPuts() {
    for (int i = 0; i < kNodes; ++i) {
      const json::Value& p = props()[i];
      std::string blob = core::encode_props(p).value();
      records.push_back(core::encode_node_record(core::NodeRecord{{0}, blob}).value());
      label_keys.push_back(core::label_idx_key(0, i));
      uint32_t prop_key = 0;
      for (const json::Member& m : p.as_object()) {
        auto e = core::encode_index_value(m.value);
        index_keys.push_back(core::node_prop_index_key(0, prop_key++, *e, i));
      }
    }
  }
};

const FloorPuts& floor_puts() {
  static const FloorPuts f;
  return f;
}

void insert_floor() {
  const FloorPuts& f = floor_puts();
  const core::GraphStorage& s = g_db->s();
  auto txn = core::begin_write(s).value();
  for (int i = 0; i < kNodes; ++i) {
    if (!txn.put(s.nodes, core::node_key(i), f.records[i]).ok()) std::abort();
    if (!txn.put(s.label_idx, f.label_keys[i], {}).ok()) std::abort();
    for (int k = 0; k < 5; ++k)
      if (!txn.put(s.node_prop_idx, f.index_keys[5 * i + k], {}).ok()) std::abort();
  }
  std::string counter(8, '\0');
  if (!txn.put(s.meta, "next_node_id", counter).ok()) std::abort();
  if (!txn.put(s.meta, "stats:l:0", counter).ok()) std::abort();
  if (!txn.commit().ok()) std::abort();
}

// Two stores of the same nodes: the graph store, and the JSON texts under
// the node keys for the floor.
struct ReadDbs {
  FreshDb graph, raw;
  std::vector<uint64_t> order;
  ReadDbs() {
    auto txn = core::begin_write(graph.s()).value();
    {
      auto batch = core::NodeBatch::open(graph.s(), txn).value();
      for (const json::Value& p : props())
        if (!batch.insert({"Person"}, p).ok()) std::abort();
      if (!batch.finish().ok()) std::abort();
    }
    if (!txn.commit().ok()) std::abort();
    auto raw_txn = core::begin_write(raw.s()).value();
    for (int i = 0; i < kNodes; ++i)
      if (!raw_txn.put(raw.s().nodes, core::node_key(i), json::to_json(props()[i])).ok())
        std::abort();
    if (!raw_txn.commit().ok()) std::abort();
    std::mt19937_64 rng(11);
    for (int i = 0; i < kReads; ++i) order.push_back(rng() % kNodes);
  }
};

size_t get_nodes(const ReadDbs& dbs) {
  size_t bytes = 0;
  for (uint64_t id : dbs.order) {
    auto rec = core::load_node_record(dbs.graph.s(), id).value();
    bytes += json::to_json(core::decode_props(rec->props).value()).size();
  }
  return bytes;
}

size_t raw_gets(const ReadDbs& dbs) {
  size_t bytes = 0;
  for (uint64_t id : dbs.order) {
    auto txn = core::begin_read(dbs.raw.s()).value();
    bytes += std::string(*txn.get(dbs.raw.s().nodes, core::node_key(id)).value()).size();
  }
  return bytes;
}

}  // namespace

int main() {
  floor_puts();
  auto make = [] { g_db.emplace(); };
  auto remove = [] { g_db.reset(); };
  auto w = alternating_medians({{"one by one", insert_one_by_one, make, remove},
                                {"batch", insert_batch, make, remove},
                                {"floor", insert_floor, make, remove}},
                               kRounds);
  std::printf("write %d nodes in one transaction (us per node, median of %d rounds)\n", kNodes,
              kRounds);
  std::printf("%-44s%10s%12s\n", "", "us", "vs floor");
  const char* names[] = {"insert_node one by one", "node batch (add_nodes)",
                         "raw LMDB, same keys, plain puts"};
  for (int i = 0; i < 3; ++i)
    std::printf("%-44s%10.2f%11.2fx\n", names[i], w[i] / kNodes * 1e6, w[i] / w[2]);

  ReadDbs dbs;
  size_t sink = 0;
  auto r = alternating_medians(
      {{"get_node", [&] { sink += get_nodes(dbs); }}, {"raw", [&] { sink += raw_gets(dbs); }}},
      kRounds);
  std::printf("\nread %d nodes by id in random order (us per read, median of %d rounds)\n", kReads,
              kRounds);
  std::printf("%-44s%10s%12s\n", "", "us", "vs floor");
  std::printf("%-44s%10.2f%11.2fx\n", "as get_node: load, decode, JSON text", r[0] / kReads * 1e6,
              r[0] / r[1]);
  std::printf("%-44s%10.2f%11.2fx\n", "raw LMDB: read txn, get the JSON text", r[1] / kReads * 1e6,
              1.0);
  return sink == 0;
}
