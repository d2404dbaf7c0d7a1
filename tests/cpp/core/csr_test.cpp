// The CSR snapshot build: dense numbering, which adjacency entries are kept,
// the ordering of both directions, the failure texts and edge weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "core/csr/build_csr.h"
#include "core/csr/csr_builder.h"
#include "core/store/adj_entry.h"
#include "core/store/keys.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "json/reader.h"
#include "snapshot_fixture.h"

namespace dadavid::core {
namespace {

using json::Value;

// Fills the node, edge and adjacency stores, by raw puts or through the normal write functions,
// then builds a snapshot and compares its arrays with hand-computed or stored values. A snapshot
// numbers the nodes 0, 1, 2 and so on in id order, and the entries of node i lie from offsets[i]
// up to but not including offsets[i + 1]. Neighbours, types and edge ids are parallel arrays over
// those positions, one set for each direction, with optional weights on the outgoing side. The
// last two tests use the builder and the id map directly, without a database.
const std::string kEmptyNode = testing::bytes({0x92, 0x90, 0x91, 0xcc, 0x80});

std::string adj(EdgeTypeId type, NodeId neighbour, EdgeId edge) {
  auto b = adj_entry_bytes({type, neighbour, edge});
  return std::string(b.begin(), b.end());
}

class CsrTest : public testing::SnapshotDb {
 protected:
  // Writes the node record alone under an id of the caller's choice, so ids can have gaps and
  // arrive in any order.
  void put_node(NodeId id) { put_raw(s().nodes, node_key(id), kEmptyNode); }
  // Only the outgoing side is stored. The incoming ranges these tests expect must therefore be
  // derived by the build from out_adj and not read from in_adj.
  void put_out(NodeId src, EdgeTypeId type, NodeId dst, EdgeId edge) {
    put_raw(s().out_adj, node_key(src), adj(type, dst, edge));
  }
  // A failed build is recorded and replaced by an empty snapshot, so later expectations of the
  // same test may fail as a consequence.
  CsrSnapshot build(bool weighted = false) {
    auto snap = build_csr(s(), weighted);
    EXPECT_TRUE(snap.ok()) << snap.error().message();
    return snap.ok() ? std::move(*snap) : CsrSnapshot{};
  }
};

TEST_F(CsrTest, EmptyDatabaseGivesTheEmptySnapshot) {
  for (bool weighted : {false, true}) {
    CsrSnapshot snap = build(weighted);
    // There is one more offset than there are nodes, so zero nodes still give a single 0.
    EXPECT_EQ(snap.out_offsets, std::vector<uint64_t>{0});
    EXPECT_EQ(snap.in_offsets, std::vector<uint64_t>{0});
    EXPECT_TRUE(snap.node_ids.empty());
    EXPECT_TRUE(snap.out_targets.empty());
    EXPECT_EQ(snap.id_to_index.size(), 0u);
    // A weighted build of an empty graph has an empty weight list, which is not the same as having
    // none.
    EXPECT_EQ(snap.out_weights.has_value(), weighted);
  }
}

TEST_F(CsrTest, WeightedBuildDecodesEveryEdgeRecordEvenWithoutNodes) {
  put_raw(s().edges, edge_key(4), "\xc1");  // not a record
  // The unweighted build does not decode edge records, so the same bad record goes unnoticed here.
  EXPECT_TRUE(build_csr(s(), false).ok());
  auto weighted = build_csr(s(), true);
  ASSERT_FALSE(weighted.ok());
  EXPECT_EQ(weighted.error().kind, CoreErrorKind::Decode);
}

TEST_F(CsrTest, DenseIndicesFollowNodeIdOrderNotInsertionOrder) {
  for (NodeId id : {3, 10, 7}) put_node(id);
  put_out(10, 0, 3, 1);
  CsrSnapshot snap = build();
  EXPECT_EQ(snap.node_ids, (std::vector<NodeId>{3, 7, 10}));
  EXPECT_EQ(snap.id_to_index.find(3), 0u);
  EXPECT_EQ(snap.id_to_index.find(7), 1u);
  EXPECT_EQ(snap.id_to_index.find(10), 2u);
  EXPECT_EQ(snap.id_to_index.find(4), std::nullopt);
  // Edge 10 to 3 becomes index 2 to index 0. Indices 0 and 1 have empty out ranges, and index 2
  // owns positions 0 up to 1.
  EXPECT_EQ(snap.out_offsets, (std::vector<uint64_t>{0, 0, 0, 1}));
  EXPECT_EQ(snap.out_targets, std::vector<uint32_t>{0});
  // The one incoming entry belongs to index 0, so the offsets rise at once and then stay at 1.
  EXPECT_EQ(snap.in_offsets, (std::vector<uint64_t>{0, 1, 1, 1}));
  EXPECT_EQ(snap.in_sources, std::vector<uint32_t>{2});
}

TEST_F(CsrTest, EntriesWithAnEndThatIsNoNodeAreLeftOut) {
  put_node(1);
  put_node(2);
  put_out(1, 5, 2, 10);
  put_out(1, 5, 99, 11);                              // neighbour is no node
  // The value is not parsed when its source is no node. The same bytes under an existing node make
  // the build fail.
  put_raw(s().out_adj, node_key(50), "short");        // dangling source, bad length
  put_raw(s().out_adj, node_key(60), adj(0, 1, 12));  // dangling source
  CsrSnapshot snap = build();
  EXPECT_EQ(snap.out_edge_ids, std::vector<uint64_t>{10});
  EXPECT_EQ(snap.in_edge_ids, std::vector<uint64_t>{10});
  EXPECT_EQ(snap.out_types, std::vector<uint32_t>{5});
  EXPECT_EQ(snap.in_types, std::vector<uint32_t>{5});
}

TEST_F(CsrTest, MalformedAdjacencyFailsTheBuild) {
  struct Case {
    const char* name;
    std::string key, value;
    std::string message;
  } cases[] = {
      {"bad value under a known source", node_key(1), "short",
       "corrupt storage: AdjEntry value is not exactly 20 bytes"},
      {"key shorter than an id", "abc", adj(0, 1, 1),
       "storage: error while decoding: failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh database, since the bad entry of the previous case would otherwise
    // still be there. The fixture is therefore torn down and set up by hand inside the loop.
    TearDown();
    SetUp();
    put_node(1);
    put_raw(s().out_adj, c.key, c.value);
    auto snap = build_csr(s(), false);
    ASSERT_FALSE(snap.ok());
    EXPECT_EQ(snap.error().message(), c.message);
  }
}

// LMDB orders a node's duplicates bytewise over little-endian fields, so
// edge 256 is stored before edge 1; the snapshot orders them by id.
TEST_F(CsrTest, OutRangesAreOrderedByEdgeIdAndInRangesBySourceThenEdge) {
  for (NodeId id : {1, 2, 3}) put_node(id);
  // In little-endian order 256 starts with the bytes 00 01 and 1 starts with 01 00, so the larger
  // id is stored first. Type and neighbour are equal here, which leaves the edge id to decide.
  put_out(1, 0, 3, 256);
  put_out(1, 0, 3, 1);
  put_out(1, 0, 1, 7);  // self-loop
  put_out(2, 0, 3, 2);
  CsrSnapshot snap = build();
  // Out range of node 1 (index 0): edges 1, 7, 256.
  EXPECT_EQ(snap.out_edge_ids, (std::vector<uint64_t>{1, 7, 256, 2}));
  // The middle entry is the self-loop, edge 7, whose target is node 1 itself at index 0.
  EXPECT_EQ(snap.out_targets, (std::vector<uint32_t>{2, 0, 2, 2}));
  // In range of node 3 (index 2): source 0 with edges 1, 256, then source 1.
  EXPECT_EQ(snap.in_offsets, (std::vector<uint64_t>{0, 1, 1, 4}));
  EXPECT_EQ(snap.in_sources, (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_EQ(snap.in_edge_ids, (std::vector<uint64_t>{7, 1, 256, 2}));
}

// Against the stored graph after random writes and deletions: every
// surviving edge once in each direction (in_adj serves as the independent
// reference), parallel edges kept apart.
TEST_F(CsrTest, SnapshotMatchesStoredAdjacencyAfterRandomWrites) {
  // The seed is fixed, so a failure can be repeated with the same graph.
  std::mt19937 rng(7);
  std::vector<NodeId> nodes;
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    for (int i = 0; i < 60; ++i)
      nodes.push_back(DADAVID_TRY(insert_node(s(), t, {}, Value::empty_object())));
    for (int i = 0; i < 400; ++i) {
      // Many parallel edges; node 0 has about 40 out-edges, a range longer
      // than most, which the build orders another way.
      NodeId a = nodes[i % 10 ? rng() % nodes.size() : 0], b = nodes[rng() % 8];
      DADAVID_TRY(insert_edge(s(), t, a, b, rng() % 2 ? "A" : "B", Value::empty_object()));
    }
    for (int i = 0; i < 10; ++i) DADAVID_TRY(remove_node(s(), t, nodes[20 + i]));
    // The ids 0, 7, 14 up to 399 leave holes spread over the whole range of edge ids.
    for (EdgeId e = 0; e < 400; e += 7) DADAVID_TRY(remove_edge(s(), t, e));
    return {};
  });
  CsrSnapshot snap = build();

  lmdb::Txn r = begin_read(s()).value();
  using Entry = std::tuple<EdgeId, NodeId, EdgeTypeId>;
  // Sums the outgoing entries over all nodes; the total must equal the snapshot's own count, so no
  // entry lies outside the ranges.
  size_t m = 0;
  for (uint32_t i = 0; i < snap.node_count(); ++i) {
    const NodeId id = snap.node_ids[i];
    // The tuples carry pointers so that both directions share one loop body without copying the
    // arrays.
    for (auto [dir, off, ends, edges] : {std::tuple{AdjDirection::Outgoing, &snap.out_offsets,
                                                    &snap.out_targets, &snap.out_edge_ids},
                                         std::tuple{AdjDirection::Incoming, &snap.in_offsets,
                                                    &snap.in_sources, &snap.in_edge_ids}}) {
      std::vector<Entry> want, got;
      const std::vector<AdjEntry> stored = read_adj_entries(s(), r, id, dir).value();
      for (const AdjEntry& e : stored) want.emplace_back(e.edge_id, e.neighbour, e.edge_type);
      // Types are indexed by position like the edge ids, so they must come from the arrays of the
      // same direction.
      const auto& types = dir == AdjDirection::Outgoing ? snap.out_types : snap.in_types;
      for (uint64_t k = (*off)[i]; k < (*off)[i + 1]; ++k)
        got.emplace_back((*edges)[k], snap.node_ids[(*ends)[k]], types[k]);
      if (dir == AdjDirection::Outgoing) {
        // Entry has the edge id first, so plain tuple order is edge id order. This has to be
        // checked before the sort below hides the order the build produced.
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        m += got.size();
      } else {
        // Incoming ranges are ordered by dense source index and then by edge id, which keeps
        // parallel edges from one source together.
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [&](const Entry& x, const Entry& y) {
          return std::pair(snap.id_to_index.lookup(std::get<1>(x)), std::get<0>(x)) <
                 std::pair(snap.id_to_index.lookup(std::get<1>(y)), std::get<0>(y));
        }));
      }
      // Stored entries come in byte order, so both lists are sorted to compare contents apart from
      // order. Duplicates are kept and would show up as a difference.
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << "node " << id;
    }
  }
  EXPECT_EQ(m, snap.entry_count());
  // 60 nodes were created and 10 removed.
  EXPECT_EQ(snap.node_count(), 50u);
}

TEST_F(CsrTest, WeightsComeFromTheFirstPresentWeightKey) {
  // The rows fix the precedence: "cost" wins over "cap", and so does "capacity". In the first row
  // "weight" is present but not a number, and the result is the default 1.0 and not the 2 under
  // "cost": a present key ends the search even when its value is unusable. Negative weights are
  // kept as they are.
  struct Case {
    const char* props;
    double weight;
  } cases[] = {
      {R"({"weight": "heavy", "cost": 2})", 1.0},
      {R"({"cost": 2, "cap": 5})", 2.0},
      {R"({"cap": 5})", 5.0},
      {R"({"weight": -3})", -3.0},
      {R"({"capacity": 2.5, "cap": 9})", 2.5},
      {R"({})", 1.0},
  };
  NodeId a = add_node(), b = add_node();
  std::vector<EdgeId> edges;
  // Created in reverse, so the out positions (by edge id) run opposite to
  // the cases; weights must follow the positions.
  for (int i = std::size(cases) - 1; i >= 0; --i)
    edges.push_back(add_edge(a, b, "T", json::read_json(cases[i].props).value()));
  CsrSnapshot snap = build(true);
  ASSERT_TRUE(snap.out_weights);
  ASSERT_EQ(snap.out_weights->size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    // Turns a position back into its case. With six cases, the lowest edge id belongs to the last
    // one, so position 0 gives 5 - 0 = 5. This relies on the edges having consecutive ids.
    const size_t c = std::size(cases) - 1 - (snap.out_edge_ids[k] - edges.front());
    EXPECT_EQ((*snap.out_weights)[k], cases[c].weight) << cases[c].props;
  }
}

TEST_F(CsrTest, UndecodablePropertiesCostOnlyThatEdgeItsWeight) {
  put_node(1);
  put_node(2);
  put_out(1, 0, 2, 5);
  put_out(1, 0, 2, 6);
  const std::string good = encode_props(json::read_json(R"({"weight": 4})").value()).value();
  // The record itself decodes and only the property bytes inside it are bad, so the edge falls
  // back to 1.0. A record that cannot be decoded at all fails the whole weighted build.
  put_raw(s().edges, edge_key(5), encode_edge_record({1, 2, 0, "\xc1"}).value());
  put_raw(s().edges, edge_key(6), encode_edge_record({1, 2, 0, good}).value());
  put_raw(s().edges, edge_key(9), encode_edge_record({1, 2, 0, good}).value());  // not in out_adj
  CsrSnapshot snap = build(true);
  // Two positions give two weights; the record of edge 9 has no position to attach to.
  EXPECT_EQ(*snap.out_weights, (std::vector<double>{1.0, 4.0}));
}

TEST(CsrBuilderTest, RefusesPairsOutOfSourceOrder) {
  auto b = CsrBuilder::start({1, 2}, 2).value();
  EXPECT_TRUE(b.add_pair(2, adj(0, 1, 1)).value());
  // Sources must not go backwards. Returning from 2 to 1 gives an error result and not a misplaced
  // entry.
  auto back = b.add_pair(1, adj(0, 2, 2));
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().kind, CoreErrorKind::InvalidArgument);
}

TEST(NodeIndexMapTest, BothLayoutsMapEveryIdAndNothingElse) {
  // The last set contains the largest possible id, so the map cannot reserve that value to mean
  // "empty".
  const std::vector<std::vector<NodeId>> id_sets = {
      {5},
      {0, 1, 2, 4, 8},                                    // dense: direct table
      {3, 1000, 1ull << 40, UINT64_MAX - 1, UINT64_MAX},  // sparse: hashed
  };
  for (const auto& ids : id_sets) {
    NodeIndexMap map(ids);
    EXPECT_EQ(map.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(map.find(ids[i]), i);
    // These lie in gaps between stored ids or beyond the end of a set: 999 is just below 1000, and
    // 1 << 41 is past 1 << 40.
    for (NodeId absent : {NodeId{6}, NodeId{7}, NodeId{999}, NodeId{1} << 41})
      EXPECT_FALSE(map.contains(absent)) << absent;
  }
  // A default-constructed map must answer for id 0 without having any table filled.
  EXPECT_FALSE(NodeIndexMap().contains(0));
}

}  // namespace
}  // namespace dadavid::core
