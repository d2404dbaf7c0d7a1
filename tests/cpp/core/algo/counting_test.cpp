// The counting kernels over the CSR snapshot: closed triangles, two-hop
// paths, degree counts with masks and the grouped expansion counts.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/algo/expand_counts.h"
#include "core/algo/node_masks.h"
#include "core/algo/path_count.h"
#include "core/algo/triangles.h"
#include "core/columns/column_reads.h"
#include "core/snapshot/rebuild.h"
#include "core/store/catalog.h"
#include "core/store/props_update.h"
#include "graph_fixture.h"

namespace dadavid::core {
namespace {

class CountingTest : public testing::GraphDb {
 protected:
  uint64_t triangles(TriangleSpec spec = {}) { return count_triangles(*handle_, spec).value(); }
  // The anchored count through every node at once and through each node
  // on its own, summed: both must be the whole graph's count.
  std::pair<uint64_t, uint64_t> anchored(const std::vector<NodeId>& ids, TriangleSpec spec = {}) {
    const uint64_t all = count_anchored_triangles(*handle_, spec, ids).value();
    uint64_t each = 0;
    for (NodeId id : ids) each += count_anchored_triangles(*handle_, spec, {&id, 1}).value();
    return {all, each};
  }
  SnapshotPtr snapshot() {
    EXPECT_TRUE(ensure_csr(*handle_).ok());
    return load_snapshot(*handle_);
  }
  TypeFilter type(std::string_view name) {
    lmdb::Txn txn = begin_read(s()).value();
    return {true, get_type_id(s(), txn, name).value().value()};
  }
};

TEST_F(CountingTest, TriangleTable) {
  struct Case {
    const char* what;
    size_t n;
    std::vector<testing::EdgeSpec> edges;
    uint64_t count;
  };
  const Case cases[] = {
      {"one cycle, each rotation", 3, {{0, 1}, {1, 2}, {2, 0}}, 3},
      {"opposite edges only", 2, {{0, 1}, {1, 0}}, 0},
      {"a doubled side", 3, {{0, 1}, {0, 1}, {1, 2}, {2, 0}}, 6},
      {"one self-loop", 1, {{0, 0}}, 0},
      {"three self-loops", 1, {{0, 0}, {0, 0}, {0, 0}}, 6},
      {"a loop and opposite edges", 2, {{0, 0}, {0, 1}, {1, 0}}, 3},
      {"no edges", 3, {}, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    const std::vector<NodeId> ids = load(c.n, c.edges);
    EXPECT_EQ(triangles(), c.count) << c.what;
    EXPECT_EQ(anchored(ids), std::make_pair(c.count, c.count)) << c.what;
  }
}

TEST_F(CountingTest, AnchoredTriangles) {
  // Two triangles share node 0; node 3 carries two loops of type X and one
  // of type Y, so only the X, X, Y orderings of distinct loops match.
  const std::vector<NodeId> ids = load(5,
                                       {{0, 1, "X"},
                                        {1, 2, "X"},
                                        {2, 0, "Y"},
                                        {0, 4, "X"},
                                        {4, 1, "X"},
                                        {1, 0, "Y"},
                                        {3, 3, "X"},
                                        {3, 3, "X"},
                                        {3, 3, "Y"}},
                                       {{"L"}, {"L"}, {"M"}, {"M"}, {"L"}});
  const TriangleSpec xxy{"X", "X", "Y"};
  EXPECT_EQ(count_anchored_triangles(*handle_, xxy, {&ids[0], 1}).value(), 2u);
  EXPECT_EQ(count_anchored_triangles(*handle_, xxy, {&ids[3], 1}).value(), 2u);
  EXPECT_EQ(anchored(ids, xxy), std::make_pair(triangles(xxy), triangles(xxy)));
  // Listed twice, counted twice; an id without a node counts nothing.
  const std::vector<NodeId> twice{ids[0], ids[0], 999};
  EXPECT_EQ(count_anchored_triangles(*handle_, xxy, twice).value(), 4u);
  // Corner labels b:L and c:M keep 0->1->2 only (0->4->1 ends in an L, the
  // loops sit on an M).
  const TriangleSpec labelled{"X", "X", "Y", std::nullopt, "L", "M"};
  EXPECT_EQ(triangles(labelled), 1u);
  EXPECT_EQ(anchored(ids, labelled), std::make_pair(triangles(labelled), triangles(labelled)));
  EXPECT_EQ(count_anchored_triangles(*handle_, {"Nope"}, ids).value(), 0u);
  EXPECT_EQ(count_anchored_triangles(*handle_, xxy, {}).value(), 0u);
}

TEST_F(CountingTest, AnchoredTrianglesFewAnchorsOnAWideGraph) {
  // 130 nodes: one anchor searches the anchor's in-list, all of them count
  // in an array over the rows; parallel edges and loops on both ways.
  std::vector<testing::EdgeSpec> edges = {{0, 1}, {0, 1}, {1, 2}, {2, 0}, {2, 0},
                                          {1, 0}, {0, 0}, {5, 5}, {5, 5}, {5, 5}};
  for (size_t i = 10; i + 2 < 130; i += 3)
    edges.insert(edges.end(), {{i, i + 1}, {i + 1, i + 2}, {i + 2, i}});
  const std::vector<NodeId> ids = load(130, edges);
  const uint64_t total = triangles();
  EXPECT_EQ(anchored(ids), std::make_pair(total, total));
  EXPECT_EQ(count_anchored_triangles(*handle_, {}, {&ids[5], 1}).value(), 6u);
}

TEST_F(CountingTest, TriangleFilters) {
  load(3, {{0, 1, "X"}, {1, 2, "Y"}, {2, 0, "X"}}, {{"L1"}, {"L2"}, {"L3"}});
  EXPECT_EQ(triangles({"X"}), 2u);  // a rotation per X edge on the first side
  EXPECT_EQ(triangles({"X", "Y", "X"}), 1u);
  EXPECT_EQ(triangles({std::nullopt, std::nullopt, std::nullopt, "L1", "L2", "L3"}), 1u);
  EXPECT_EQ(triangles({std::nullopt, std::nullopt, std::nullopt, "L1", "L1"}), 0u);
  EXPECT_EQ(triangles({"Nope"}), 0u);
  EXPECT_EQ(triangles({std::nullopt, std::nullopt, std::nullopt, "Nope"}), 0u);
}

TEST_F(CountingTest, TwoHopPathTable) {
  // x = node 0. a -> x twice, x -> c three times; two loops on node 3; a
  // loop of type L on node 4 with only an R edge through it.
  load(6, {{1, 0},
           {1, 0},
           {0, 2},
           {0, 2},
           {0, 5},
           {3, 3},
           {3, 3},
           {4, 4, "L"},
           {1, 4, "R"},
           {4, 2, "R"}});
  const SnapshotPtr snap = snapshot();
  auto count = [&](TypeFilter t1, TypeFilter t2, std::array<const NodeMask*, 3> masks, size_t start,
                   size_t end) {
    return count_paths_in_rows(PathCountSpec{t1, t2, snap.get(), masks}, start, end);
  };
  const std::array<const NodeMask*, 3> none{};
  EXPECT_EQ(count({}, {}, none, 0, 1), 6u);
  EXPECT_EQ(count({}, {}, none, 3, 4), 2u);  // ordered pairs of different loops
  // Loop L on 4 with first hop R: in = 1 (R), out = 2 (L, R); the loop does
  // not pass R, so nothing is subtracted.
  EXPECT_EQ(count(type("R"), {}, none, 4, 5), 2u);
  EXPECT_EQ(count({}, {}, none, 2, 2), 0u);
  NodeMask no_x(snap->node_count(), 1);
  no_x[0] = 0;
  EXPECT_EQ(count({}, {}, {nullptr, &no_x, nullptr}, 0, 1), 0u);

  const size_t n = snap->node_count();
  const uint64_t all = count({}, {}, none, 0, n);
  for (size_t workers : {1, 2, 3, 4, 7})
    for (size_t chunk : {size_t{1}, (n + workers - 1) / workers, n})
      if (workers * chunk >= n)
        EXPECT_EQ(count_paths_parallel(workers, chunk, n, {{}, {}, snap.get(), none}).value(), all);
}

TEST_F(CountingTest, TwoHopPathsOverTypeAlternatives) {
  // Through node 0: in-edges of types A and B, out-edges of types A and C,
  // and a loop of type B, which is a path's two hops only where both hops
  // pass B, and then never both at once.
  load(4, {{1, 0, "A"}, {2, 0, "B"}, {0, 3, "A"}, {0, 3, "C"}, {0, 0, "B"}});
  const SnapshotPtr snap = snapshot();
  auto either = [&](std::string_view t1, std::string_view t2) {
    TypeFilter f = type(t1);
    f.more.push_back(type(t2).type);
    return f;
  };
  auto count = [&](TypeFilter t1, TypeFilter t2) {
    return count_paths_in_rows(PathCountSpec{std::move(t1), std::move(t2), snap.get(), {}}, 0, 1);
  };
  EXPECT_EQ(count(either("A", "B"), either("A", "C")), 6u);  // 3 in (loop too) x 2 out
  EXPECT_EQ(count(either("B", "C"), either("A", "B")), 3u);  // 2 x 2, less the loop twice
  EXPECT_EQ(count(either("A", "B"), either("A", "C")),
            count(type("A"), either("A", "C")) + count(type("B"), either("A", "C")));
}

TEST_F(CountingTest, TwoHopDistinctEndsMatchEnumeration) {
  // Small random graphs full of loops and parallel edges: the frontier
  // count must equal the distinct ends of every enumerated pair of
  // different edges a->x->c, for repeated, single and all anchors, a typed
  // first hop and masks on x and c.
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    TearDown();
    SetUp();
    std::mt19937 rng(seed);
    const size_t n = 5;
    std::vector<testing::EdgeSpec> edges;
    for (int e = 0; e < 12; ++e)
      edges.push_back({rng() % n, rng() % n, e == 0 || rng() % 3 != 0 ? "X" : "Y"});
    load(n, edges);
    const SnapshotPtr snap = snapshot();
    const NodeMask no_row_1{1, 0, 1, 1, 1}, no_row_2{1, 1, 0, 1, 1};
    const std::vector<std::vector<uint32_t>> anchor_sets = {{0}, {0, 0}, {1, 3}, {0, 1, 2, 3, 4}};
    for (const std::vector<uint32_t>& anchors : anchor_sets)
      for (const TypeFilter t1 : {TypeFilter{}, type("X")})
        for (const NodeMask* x_mask : {static_cast<const NodeMask*>(nullptr), &no_row_1})
          for (const NodeMask* c_mask : {static_cast<const NodeMask*>(nullptr), &no_row_2}) {
            std::set<uint32_t> ends;
            for (uint32_t a : anchors)
              for (uint64_t p1 = snap->out_offsets[a]; p1 < snap->out_offsets[a + 1]; ++p1) {
                const uint32_t x = snap->out_targets[p1];
                if (!t1.passes(snap->out_types[p1]) || (x_mask && (*x_mask)[x] == 0)) continue;
                for (uint64_t p2 = snap->out_offsets[x]; p2 < snap->out_offsets[x + 1]; ++p2) {
                  const uint32_t c = snap->out_targets[p2];
                  if (snap->out_edge_ids[p2] != snap->out_edge_ids[p1] &&
                      !(c_mask && (*c_mask)[c] == 0))
                    ends.insert(c);
                }
              }
            const PathCountSpec spec{t1, TypeFilter{}, snap.get(), {nullptr, x_mask, c_mask}};
            EXPECT_EQ(count_two_hop_distinct_ends(spec, anchors), ends.size())
                << "seed " << seed << ", " << anchors.size() << " anchors";
          }
  }
}

TEST_F(CountingTest, TwoHopDistinctEndsOfLoops) {
  // One loop on the anchor never serves as both hops; a second one does.
  load(2, {{0, 0}, {0, 1}});
  const SnapshotPtr snap = snapshot();
  const std::vector<uint32_t> anchor{0};
  const PathCountSpec spec{TypeFilter{}, TypeFilter{}, snap.get(), {}};
  EXPECT_EQ(count_two_hop_distinct_ends(spec, anchor), 1u);  // 0 -> 0 -> 1 only
  TearDown();
  SetUp();
  load(2, {{0, 0}, {0, 0}, {0, 1}});
  const SnapshotPtr two = snapshot();
  const PathCountSpec spec2{TypeFilter{}, TypeFilter{}, two.get(), {}};
  EXPECT_EQ(count_two_hop_distinct_ends(spec2, anchor), 2u);  // 0 and 1
}

TEST_F(CountingTest, LabelMaskForRows) {
  // Even nodes carry L. Two rows are probed one by one, all twenty read
  // from the whole label; both must be right at the rows asked for.
  std::vector<std::vector<std::string>> labels(20);
  for (size_t i = 0; i < labels.size(); i += 2) labels[i] = {"L"};
  load(20, {}, labels);
  const SnapshotPtr snap = snapshot();
  std::vector<uint32_t> all(20);
  for (uint32_t r = 0; r < all.size(); ++r) all[r] = r;
  for (const std::vector<uint32_t>& rows : {std::vector<uint32_t>{3, 4}, all}) {
    const NodeMask mask = label_mask_for_rows(s(), *snap, "L", rows).value();
    for (uint32_t r : rows) EXPECT_EQ(mask[r], r % 2 == 0 ? 1 : 0) << r << " of " << rows.size();
  }
  EXPECT_FALSE(label_covers_snapshot(s(), *snap, "L").value());
  const NodeMask none = label_mask_for_rows(s(), *snap, "Nope", all).value();
  EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
}

TEST_F(CountingTest, DegreeCountsWithMasks) {
  // 0 -> 1 twice, 0 -> 0, 2 -> 1; node 1 carries L.
  load(3, {{0, 1}, {0, 1}, {0, 0}, {2, 1, "U"}}, {{}, {"L"}, {}});
  const SnapshotPtr snap = snapshot();
  const size_t n = snap->node_count();
  const auto mask = label_node_mask(n, s(), *snap, "L").value();
  ASSERT_TRUE(mask);
  EXPECT_EQ(*mask, (NodeMask{0, 1, 0}));
  EXPECT_FALSE(label_node_mask(n, s(), *snap, std::nullopt).value());
  EXPECT_EQ(*label_node_mask(n, s(), *snap, "Nope").value(), (NodeMask{0, 0, 0}));

  std::vector<uint8_t> seen(n, 0);
  std::vector<uint64_t> counts(n, 0);
  count_degrees(*snap, n, {}, false, nullptr, nullptr, seen, counts);
  EXPECT_EQ(counts, (std::vector<uint64_t>{3, 0, 1}));
  EXPECT_EQ(seen, (std::vector<uint8_t>{1, 0, 1}));

  std::fill(counts.begin(), counts.end(), 0);
  std::fill(seen.begin(), seen.end(), 0);
  count_degrees(*snap, n, type("T"), true, nullptr, &*mask, seen, counts);
  EXPECT_EQ(counts, (std::vector<uint64_t>{0, 0, 0}));  // far end tested at the source
  count_degrees(*snap, n, {}, true, nullptr, nullptr, seen, counts);
  EXPECT_EQ(counts, (std::vector<uint64_t>{1, 3, 0}));

  std::vector<uint64_t> member(n, 0);
  count_degrees_member_mask(*snap, n, {}, false, nullptr, nullptr, *mask, member);
  EXPECT_EQ(member, (std::vector<uint64_t>{2, 0, 1}));
}

TEST_F(CountingTest, PropertyPresenceMask) {
  const NodeId a = add_node(), b = add_node(), c = add_node();
  commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
    DADAVID_TRY(replace_node_props(s(), t, a, props(R"({"k": 1})")));
    DADAVID_TRY(replace_node_props(s(), t, b, props(R"({"k": null})")));
    d.changed_nodes = {a, b};
    return 2;
  });
  const SnapshotPtr snap = snapshot();
  EXPECT_FALSE(property_presence_mask(*handle_, *snap, NodeMask{0, 0, 0}, "k").value());
  EXPECT_FALSE(property_presence_mask(*handle_, *snap, NodeMask{1, 0, 0}, "k").value());
  EXPECT_EQ(*property_presence_mask(*handle_, *snap, NodeMask{1, 1, 1}, "k").value(),
            (NodeMask{1, 0, 0}));
  EXPECT_EQ(*property_presence_mask(*handle_, *snap, NodeMask{1, 1, 1}, "none").value(),
            (NodeMask{0, 0, 0}));
  // The column route answers the same.
  handle_->node_columns->direct_reads().store(kDirectReadLimit);
  EXPECT_EQ(*property_presence_mask(*handle_, *snap, NodeMask{1, 1, 1}, "k").value(),
            (NodeMask{1, 0, 0}));
  (void)c;
}

TEST_F(CountingTest, GroupedExpansionCounts) {
  // 0 -> 1 (T), 0 -> 2 (T), 0 -> 2 (U), 0 -> 0 (T); 1 carries A and B, 2 carries A.
  const auto id = load(3, {{0, 1}, {0, 2}, {0, 2, "U"}, {0, 0}}, {{}, {"A", "B"}, {"A"}});
  commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
    DADAVID_TRY(replace_node_props(s(), t, id[2], props(R"({"p": 1})")));
    d.changed_nodes = {id[2]};
    return 1;
  });
  using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;
  auto counts = [&](std::vector<NodeId> ids, ExpandCountSpec spec) {
    return collapse_expand_counts(*handle_, ids, spec).value();
  };
  EXPECT_TRUE(counts({}, {}).empty());
  EXPECT_EQ(counts({id[0], id[0], 999}, {}), (Pairs{{4, 4}, {4, 4}, {0, 0}}));
  EXPECT_EQ(counts({id[0]}, {.labels = {"A", "B"}}), (Pairs{{1, 1}}));
  EXPECT_EQ(counts({id[0]}, {.type = "T"}), (Pairs{{3, 3}}));
  EXPECT_EQ(counts({id[0]}, {.type = "Nope"}), (Pairs{{0, 0}}));
  EXPECT_EQ(counts({id[0]}, {.far_ids = std::vector<NodeId>{}}), (Pairs{{0, 0}}));
  EXPECT_EQ(counts({id[0]}, {.far_ids = std::vector<NodeId>{id[2]}}), (Pairs{{2, 2}}));
  EXPECT_EQ(counts({id[0]}, {.property_key = "p"}), (Pairs{{4, 2}}));
  EXPECT_EQ(counts({id[0], id[2]}, {.property_key = "p", .incoming = true}),
            (Pairs{{1, 0}, {2, 0}}));
  EXPECT_EQ(counts({id[0]},
                   {.labels = {"A"}, .far_ids = std::vector<NodeId>{id[2]}, .property_key = "p"}),
            (Pairs{{2, 2}}));
}

TEST_F(CountingTest, EmptyGraphCountsNothing) {
  EXPECT_EQ(triangles(), 0u);
  EXPECT_EQ(collapse_expand_counts(*handle_, {1, 2}, {}).value(),
            (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {0, 0}}));
}

}  // namespace
}  // namespace dadavid::core
