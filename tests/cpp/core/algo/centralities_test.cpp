// Centralities on small graphs whose scores are known by hand.
#include <gtest/gtest.h>

#include "core/algo/centralities.h"
#include "core/graphblas/matrices_gate.h"
#include "graph_fixture.h"

namespace dadavid::core {
namespace {

// Checks harmonic, betweenness and degree scores on graphs small enough to work out by hand, as
// maps keyed by node id. The harmonic and betweenness helpers run their kernel inside the matrices
// gate and carry the scores out through a captured map, since the callback itself returns only
// success or failure. Degree takes the handle directly, which lets later tests probe it after a
// write and with no matrices at all.
class CentralityTest : public testing::GraphDb {
 protected:
  ScoreMap harmonic() {
    ScoreMap out;
    EXPECT_TRUE(with_current_matrices(*handle_, {}, false,
                                      [&](const GraphMatrices& m, const CsrSnapshot& s) {
                                        out = harmonic_centrality(m, s).value();
                                        return CoreResult<void>{};
                                      })
                    .ok());
    return out;
  }
  ScoreMap betweenness() {
    ScoreMap out;
    EXPECT_TRUE(with_current_matrices(*handle_, {}, true,
                                      [&](const GraphMatrices& m, const CsrSnapshot& s) {
                                        out = betweenness_centrality(m, s).value();
                                        return CoreResult<void>{};
                                      })
                    .ok());
    return out;
  }
  CountMap degree(DegreeDirection d) { return degree_centrality(*handle_, d).value(); }
};

// The helpers unwrap their results, so an empty graph has to be a success with no entries, not an
// error.
TEST_F(CentralityTest, EmptyGraphGivesEmptyMaps) {
  EXPECT_TRUE(harmonic().empty());
  EXPECT_TRUE(betweenness().empty());
  EXPECT_TRUE(degree(DegreeDirection::Both).empty());
}

TEST_F(CentralityTest, PathOfThree) {
  const auto id = load(3, {{0, 1}, {1, 2}});
  // Scores sum 1/distance over the nodes reached along outgoing edges, without normalizing: the
  // first node gets 1/1 + 1/2 = 1.5, the last reaches nothing and still has an entry.
  EXPECT_EQ(harmonic(), (ScoreMap{{id[0], 1.5}, {id[1], 1.0}, {id[2], 0.0}}));
  // Only the pair 0 -> 2 has a node strictly between its ends; endpoints earn nothing.
  EXPECT_EQ(betweenness(), (ScoreMap{{id[0], 0.0}, {id[1], 1.0}, {id[2], 0.0}}));
  EXPECT_EQ(degree(DegreeDirection::Out), (CountMap{{id[0], 1}, {id[1], 1}, {id[2], 0}}));
  EXPECT_EQ(degree(DegreeDirection::In), (CountMap{{id[0], 0}, {id[1], 1}, {id[2], 1}}));
  EXPECT_EQ(degree(DegreeDirection::Both), (CountMap{{id[0], 1}, {id[1], 2}, {id[2], 1}}));
}

TEST_F(CentralityTest, DiamondSplitsTheDependency) {
  const auto id = load(4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
  const ScoreMap bc = betweenness();
  // Two shortest paths lead from 0 to 3, so each middle node carries 1/2 of that pair.
  EXPECT_EQ(bc.at(id[1]), 0.5);
  EXPECT_EQ(bc.at(id[2]), 0.5);
  EXPECT_EQ(bc.at(id[0]), 0.0);
  EXPECT_EQ(bc.at(id[3]), 0.0);
}

TEST_F(CentralityTest, ParallelEdgesCountOnceAndSelfLoopsChangeNoDistance) {
  // a -> b twice, b -> c, a self-loop on a; d reaches nothing.
  const auto id = load(4, {{0, 1}, {0, 1}, {1, 2}, {0, 0}});
  EXPECT_EQ(degree(DegreeDirection::Out).at(id[0]), 2u);  // b and a itself
  EXPECT_EQ(degree(DegreeDirection::In).at(id[0]), 1u);
  // Both adds the two directions, 2 + 1, so the self-loop counts once in each.
  EXPECT_EQ(degree(DegreeDirection::Both).at(id[0]), 3u);
  EXPECT_EQ(degree(DegreeDirection::Out).at(id[3]), 0u);
  const ScoreMap h = harmonic();
  // b at distance 1 and c at distance 2 give 1 + 1/2; the loop adds no term for a itself.
  EXPECT_EQ(h.at(id[0]), 1.5);
  EXPECT_EQ(h.at(id[3]), 0.0);
  // One shortest path a -> b -> c despite the parallel edges.
  EXPECT_EQ(betweenness().at(id[1]), 1.0);
}

TEST_F(CentralityTest, DegreeSeesEdgesWrittenAfterTheMatricesWithoutARebuild) {
  const auto id = load(2, {{0, 1}});
  // This call has to come before the write: it shows degree already answering for the old graph,
  // so the later counts must reflect the added node and edge.
  ASSERT_EQ(degree(DegreeDirection::Out).at(id[0]), 1u);
  const NodeId c = add_node();
  add_edge(id[0], c);
  const auto out = degree(DegreeDirection::Out);
  EXPECT_EQ(out.at(id[0]), 2u);
  // The new node has no outgoing edge but must still be a key, as at() throws on a missing one.
  EXPECT_EQ(out.at(c), 0u);
}

TEST(CentralityGate, DegreeWithoutMatricesReportsThem) {
  auto dir = testing::make_temp_dir();
  auto h = open_graph(dir).value();
  // A builder that builds nothing leaves the slot empty after a rebuild.
  set_matrices_builder(
      *h->matrices,
      [](const CsrSnapshot&, MatrixTiers, uint32_t) -> CoreResult<std::unique_ptr<Matrices>> {
        return std::unique_ptr<Matrices>();
      });
  auto r = degree_centrality(*h, DegreeDirection::Both);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "corrupt storage: matrices not initialized");
  // The handle is released before its directory is deleted.
  h.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dadavid::core
