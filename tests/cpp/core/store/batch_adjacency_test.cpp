// A batch's adjacency entries: stored as one put per entry stores them, and
// put in the order LMDB keeps them (the order that lets each node's
// duplicates be appended), whether the nodes lie close together or far
// apart.
#include "core/store/batch_adjacency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "core/store/adj_entry.h"
#include "core/store/keys.h"
#include "core/temp_db.h"

namespace dadavid::core {
namespace {

struct Edge {
  NodeId src, dst;
  EdgeTypeId type;
  EdgeId id;
};

using Entry = std::pair<std::string, std::string>;  // (key, value) as stored

Entry entry_of(NodeId node, const AdjEntry& e) {
  const auto value = adj_entry_bytes(e);
  return {node_key(node), std::string(value.begin(), value.end())};
}

// Edges whose stored bytes order differently from their numbers: types 1,
// 255, 256 and 65536 (little-endian, so 256 sorts before 1), ids past 255,
// parallel edges, self-loops, a node with many edges beside nodes with one.
std::vector<Edge> edges_among(const std::vector<NodeId>& nodes) {
  const EdgeTypeId types[] = {1, 255, 256, 65536};
  std::vector<Edge> edges;
  EdgeId id = 200;
  for (int i = 0; i < 400; ++i) {
    const NodeId src = nodes[(i * 7) % nodes.size()];
    const NodeId dst = i % 3 == 0 ? nodes[0] : nodes[(i * 13 + 5) % nodes.size()];
    edges.push_back({src, dst, types[i % 4], id++});
  }
  edges.push_back({nodes[1], nodes[1], 1, id++});
  edges.push_back({nodes[1], nodes[1], 1, id++});
  return edges;
}

struct Case {
  const char* what;
  std::vector<NodeId> nodes;
};

class BatchAdjacencyOrderTest : public testing::TempDb, public ::testing::WithParamInterface<Case> {
 protected:
  std::vector<Entry> walk(lmdb::Dbi db) const {
    lmdb::Txn txn = lmdb::Txn::begin_read(s().env).value();
    auto cur = lmdb::PrefixCursor::open(txn, db, "").value();
    std::vector<Entry> out;
    std::string_view k, v;
    while (cur.next(k, v).value()) out.emplace_back(k, v);
    return out;
  }
};

TEST_P(BatchAdjacencyOrderTest, PutsWhatOnePutPerEntryStoresInTheOrderLmdbKeeps) {
  const std::vector<Edge> edges = edges_among(GetParam().nodes);
  std::vector<Entry> put_out, put_in;
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    BatchAdjacency adjacency;
    for (const Edge& e : edges) DADAVID_TRY(adjacency.add(e.src, e.dst, e.type, e.id));
    for (bool out : {true, false}) {
      const BatchAdjacency::Order order = out ? adjacency.order_out() : adjacency.order_in();
      std::vector<uint32_t> places(order.begin(), order.end());
      std::sort(places.begin(), places.end());
      EXPECT_EQ(places.size(), edges.size());
      for (uint32_t k = 0; k < places.size(); ++k) EXPECT_EQ(places[k], k);  // each record once
      for (uint32_t k : order) {
        const Edge& e = edges[k];
        (out ? put_out : put_in)
            .push_back(out ? entry_of(e.src, {e.type, e.dst, e.id})
                           : entry_of(e.dst, {e.type, e.src, e.id}));
      }
    }
    return adjacency.put_all(t, s().out_adj, s().in_adj);
  });
  // The database holds every entry, and a cursor walks them in the order
  // the batch put them in.
  EXPECT_EQ(walk(s().out_adj), put_out);
  EXPECT_EQ(walk(s().in_adj), put_in);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, BatchAdjacencyOrderTest,
    ::testing::Values(Case{"close together: counted out", {3, 4, 5, 6, 7, 9, 10}},
                      Case{"far apart: sorted",
                           {7, 3, uint64_t{1} << 40, (uint64_t{1} << 40) + 256, 1 << 20}}),
    [](const auto& info) { return info.index == 0 ? "CloseTogether" : "FarApart"; });

TEST(BatchAdjacencyTest, RefusesEdgesBeforeTheFirstOrTooFarPastIt) {
  BatchAdjacency adjacency;
  ASSERT_TRUE(adjacency.add(1, 2, 0, 100).ok());
  ASSERT_TRUE(adjacency.add(1, 2, 0, 100 + uint64_t{UINT32_MAX}).ok());
  for (EdgeId edge : {EdgeId{99}, 100 + uint64_t{UINT32_MAX} + 1}) {
    auto added = adjacency.add(1, 2, 0, edge);
    ASSERT_FALSE(added.ok()) << edge;
    EXPECT_EQ(added.error().message(),
              "invalid argument: a batch cannot hold 2^32 relationships or more");
  }
  EXPECT_EQ(adjacency.size(), 2u);
}

}  // namespace
}  // namespace dadavid::core
