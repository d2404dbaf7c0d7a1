// Where a bulk edge load spends its time: 1M random edges among 100k nodes,
// one write transaction and one commit per batch, at three batch sizes.
//
// - store: the edge batch as `add_edges` runs it, without the Python side
//   (endpoint checks, records, type keys, counters, adjacency in key order);
// - floor: the same records, type keys and adjacency duplicates put the
//   fastest way the store knows (appends, adjacency in key order), with no
//   endpoint check, no counter, no count and no catalogue.
//
// Both start from the same database of 100k nodes in the directory that
// TMPDIR names (a tmpfs keeps the disk's sync out of the figures). Each
// round runs both at each batch size, in an order that rotates; medians of
// the rounds are printed. The floor's figure at small batches is what the
// commits cost: every commit writes each adjacency page its random
// endpoints touched, whatever the program that made the puts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "alternating.h"
#include "bench_dir.h"
#include "core/store/batch_adjacency.h"
#include "core/store/batch_puts.h"
#include "core/store/edge_batch.h"
#include "core/store/keys.h"
#include "core/store/node_batch.h"
#include "core/store/records.h"
#include "core/store/storage.h"

namespace dadavid::core {
namespace {

constexpr int kNodes = 100'000;
constexpr int kEdges = 1'000'000;

struct Pair {
  NodeId src, dst;
};

std::vector<Pair> random_pairs() {
  std::mt19937_64 rng(5);
  std::vector<Pair> pairs(kEdges);
  for (Pair& p : pairs) p = {rng() % kNodes, rng() % kNodes};
  return pairs;
}

// The value of a step that must succeed; a failure ends the program.
template <class R>
auto must(R r) {
  if (!r.ok()) {
    std::fprintf(stderr, "bench_edge_load: a step failed\n");
    std::exit(1);
  }
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(r).value();
}

// A fresh database holding the nodes, removed with the object.
class Database {
 public:
  Database() {
    OpenOptions opts;
    opts.map_size_gb = 4;
    storage_ = must(open_storage(dir_.path(), opts));
    for (int start = 0; start < kNodes; start += 10'000) {
      lmdb::Txn txn = must(begin_write(*storage_));
      NodeBatch nodes = must(NodeBatch::open(*storage_, txn));
      for (int i = start; i < start + 10'000; ++i)
        must(nodes.insert({"Person"}, json::Value::empty_object()));
      must(nodes.finish());
      must(txn.commit());
    }
  }
  const GraphStorage& storage() const { return *storage_; }

 private:
  dadavid::bench::BenchDir dir_{"edge-load"};
  std::shared_ptr<GraphStorage> storage_;
};

void load_through_store(const GraphStorage& s, const std::vector<Pair>& pairs, size_t batch) {
  const json::Value props = json::Value::empty_object();
  for (size_t start = 0; start < pairs.size(); start += batch) {
    const size_t end = std::min(pairs.size(), start + batch);
    lmdb::Txn txn = must(begin_write(s));
    {
      EdgeBatch edges = must(EdgeBatch::open(s, txn));
      std::vector<NodeId> ends;
      for (size_t i = start; i < end; ++i) ends.insert(ends.end(), {pairs[i].src, pairs[i].dst});
      must(edges.look_up_nodes(std::move(ends)));
      for (size_t i = start; i < end; ++i)
        must(edges.insert(pairs[i].src, pairs[i].dst, "R", props));
      must(edges.finish());
    }
    must(txn.commit());
  }
}

void load_floor(const GraphStorage& s, const std::vector<Pair>& pairs, size_t batch) {
  std::string props, record;
  must(append_props(json::Value::empty_object(), props));
  for (size_t start = 0; start < pairs.size(); start += batch) {
    const size_t end = std::min(pairs.size(), start + batch);
    lmdb::Txn txn = must(begin_write(s));
    {
      AppendCursor edges = must(AppendCursor::open(txn, s.edges));
      AppendCursor types = must(AppendCursor::open(txn, s.type_idx));
      BatchAdjacency adjacency;
      for (size_t i = start; i < end; ++i) {
        const Pair& p = pairs[i];
        const EdgeId edge = i;
        record.clear();
        must(append_edge_record(p.src, p.dst, 0, props, record));
        must(edges.put(edge_key(edge), record));
        must(types.put(type_idx_key(0, edge), {}));
        must(adjacency.add(p.src, p.dst, 0, edge));
      }
      must(adjacency.put_all(txn, s.out_adj, s.in_adj));
    }
    must(txn.commit());
  }
}

}  // namespace
}  // namespace dadavid::core

int main() {
  using namespace dadavid::core;
  using dadavid::bench::alternating_medians;
  const std::vector<Pair> pairs = random_pairs();
  const std::vector<size_t> sizes = {10'000, 100'000, 1'000'000};
  std::unique_ptr<Database> db;
  auto fresh = [&] { db = std::make_unique<Database>(); };
  auto drop = [&] { db.reset(); };
  std::vector<dadavid::bench::Contender> contenders;
  for (size_t b : sizes) {
    contenders.push_back(
        {"store", [&, b] { load_through_store(db->storage(), pairs, b); }, fresh, drop});
    contenders.push_back({"floor", [&, b] { load_floor(db->storage(), pairs, b); }, fresh, drop});
  }
  constexpr int kRounds = 3;
  const std::vector<double> m = alternating_medians(contenders, kRounds);
  std::printf(
      "1M random edges among 100k nodes, one commit per batch, in %s; "
      "seconds, median of %d rounds\n",
      std::filesystem::temp_directory_path().c_str(), kRounds);
  std::printf("%-12s%10s%10s%14s\n", "batch", "store", "floor", "store/floor");
  for (size_t i = 0; i < sizes.size(); ++i)
    std::printf("%-12zu%10.2f%10.2f%13.2fx\n", sizes[i], m[2 * i], m[2 * i + 1],
                m[2 * i] / m[2 * i + 1]);
  return 0;
}
