// Shortest paths: the answers without a path, the tie rule of the rebuild
// and the weight rule of the weighted search.
#include <gtest/gtest.h>

#include "core/algo/shortest_paths.h"
#include "graph_fixture.h"

namespace dadavid::core {
namespace {

class PathsTest : public testing::GraphDb {
 protected:
  std::optional<NodePath> bfs(NodeId a, NodeId b) { return shortest_path(*handle_, a, b).value(); }
  std::optional<WeightedPath> cheapest(NodeId a, NodeId b) {
    auto r = weighted_shortest_path(*handle_, a, b);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : std::nullopt;
  }
};

TEST_F(PathsTest, NoPathIsAnAnswer) {
  EXPECT_EQ(bfs(7, 7), std::nullopt);  // no node 7: no path, not even to itself
  EXPECT_EQ(bfs(1, 2), std::nullopt);  // empty graph
  const auto id = load(3, {{0, 1}});
  EXPECT_EQ(bfs(id[1], id[0]), std::nullopt);  // only against the edge
  EXPECT_EQ(bfs(id[0], 999), std::nullopt);
  EXPECT_EQ(bfs(id[0], id[2]), std::nullopt);
  EXPECT_EQ(cheapest(id[1], id[0]), std::nullopt);
  EXPECT_EQ(cheapest(id[2], id[2]), (WeightedPath{{id[2]}, 0.0}));
}

TEST_F(PathsTest, RebuildTakesTheFirstStoredInEdgeOneLevelCloser) {
  // 0 -> 1 -> 3 and 0 -> 2 -> 3: node 3's in-entries are stored ordered by
  // type, then neighbour, so the entry from 1 comes first.
  const auto id = load(4, {{0, 2}, {2, 3}, {0, 1}, {1, 3}});
  EXPECT_EQ(bfs(id[0], id[3]), (NodePath{id[0], id[1], id[3]}));
  EXPECT_EQ(bfs(id[0], id[1]), (NodePath{id[0], id[1]}));
}

TEST_F(PathsTest, WeightsFollowTheKeyRule) {
  // A string "weight" decides (1.0) over a numeric "cost"; an integer
  // counts as itself; no key is 1.0; the cheapest of parallel edges wins.
  const auto id = load(4, {{0, 1, "T", props(R"({"weight": "heavy", "cost": 50})")},
                           {1, 3, "T", props(R"({"cap": 2})")},
                           {0, 2, "T", props(R"({"weight": 9})")},
                           {0, 2, "T", props(R"({"weight": 0.5})")},
                           {2, 3, "T", props(R"({})")}});
  const auto p = cheapest(id[0], id[3]);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first, (NodePath{id[0], id[2], id[3]}));
  EXPECT_EQ(p->second, 1.5);
  const auto q = cheapest(id[0], id[1]);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->second, 1.0);
}

TEST_F(PathsTest, ZeroWeightCycleEnds) {
  // 1 <-> 2 at weight 0 sits on the way from 0 to 3.
  const auto id = load(4, {{0, 1, "T", props(R"({"weight": 1})")},
                           {1, 2, "T", props(R"({"weight": 0})")},
                           {2, 1, "T", props(R"({"weight": 0})")},
                           {2, 3, "T", props(R"({"weight": 1})")}});
  const auto p = cheapest(id[0], id[3]);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first, (NodePath{id[0], id[1], id[2], id[3]}));
  EXPECT_EQ(p->second, 2.0);
}

TEST_F(PathsTest, AZeroWeightCycleBesideThePathIsNoDeadEnd) {
  // 0 -> 3 -> 2 -> 4 costs 2; 1 <-> 2 at weight 0 fits the distances too,
  // and node 2's in-entry from 1 is stored before the one from 3. Node 1's
  // only fitting step leads back onto the path, so the rebuild must leave
  // it and take the entry from 3.
  const auto id = load(5, {{0, 3, "T", props(R"({"weight": 1})")},
                           {3, 2, "T", props(R"({"weight": 0})")},
                           {2, 1, "T", props(R"({"weight": 0})")},
                           {1, 2, "T", props(R"({"weight": 0})")},
                           {2, 4, "T", props(R"({"weight": 1})")}});
  const auto p = cheapest(id[0], id[4]);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first, (NodePath{id[0], id[3], id[2], id[4]}));
  EXPECT_EQ(p->second, 2.0);
}

TEST_F(PathsTest, NegativeCycleStopsAfterTheBoundedPasses) {
  // Distances keep falling around 1 -> 2 -> 1; the search ends anyway.
  const auto id = load(3, {{0, 1, "T", props(R"({"weight": 1})")},
                           {1, 2, "T", props(R"({"weight": -3})")},
                           {2, 1, "T", props(R"({"weight": 1})")}});
  auto r = weighted_shortest_path(*handle_, id[0], id[2]);
  ASSERT_TRUE(r.ok());
}

TEST_F(PathsTest, SeesEdgesWrittenSinceTheLastBuild) {
  const auto id = load(3, {{0, 1}});
  EXPECT_EQ(bfs(id[0], id[2]), std::nullopt);
  add_edge(id[1], id[2]);
  EXPECT_EQ(bfs(id[0], id[2]), (NodePath{id[0], id[1], id[2]}));
  const NodeId d = add_node();
  add_edge(id[2], d, "T", props(R"({"weight": 2.5})"));
  const auto p = cheapest(id[0], d);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->second, 4.5);
}

}  // namespace
}  // namespace dadavid::core
