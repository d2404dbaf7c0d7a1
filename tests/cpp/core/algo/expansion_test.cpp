// Seed expansion with its node cap, the typed one-hop listing on both of
// its adjacency sources, and PageRank's fixed-iteration numbers.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/algo/pagerank.h"
#include "core/algo/seed_expansion.h"
#include "graph_fixture.h"

namespace dadavid::core {
namespace {

// Each test writes a small graph through the fixture and checks a kernel's answer against values
// worked out by hand. The fixture holds snapshot rebuilds back until a kernel asks for one, so a
// test can tell whether a call rebuilt or read storage. Node ids are taken from what load returns,
// and ids such as 999 stand for nodes that were never written.
class ExpansionTest : public testing::GraphDb {
 protected:
  SeedExpansion seeds(std::vector<NodeId> s, uint8_t hops, std::optional<uint64_t> cap = {}) {
    return expand_seeds(*handle_, s, hops, cap).value();
  }
};

TEST_F(ExpansionTest, SeedsAndHops) {
  EXPECT_TRUE(seeds({1}, 3).nodes.empty());
  // Chain 0 -> 1 -> 2; nodes 3 and 5 stand alone.
  const auto id = load(6, {{0, 1}, {1, 2}});
  // The result is sorted by id and free of duplicates, whatever the order of the seeds.
  EXPECT_EQ(seeds({id[5], id[3], id[5]}, 0).nodes, (std::vector<NodeId>{id[3], id[5]}));
  EXPECT_EQ(seeds({id[0]}, 1).nodes, (std::vector<NodeId>{id[0], id[1]}));
  EXPECT_EQ(seeds({id[0]}, 2).nodes, (std::vector<NodeId>{id[0], id[1], id[2]}));
  // Hops follow edges forwards, and node 2 has none leaving, so the spare hops add nothing.
  EXPECT_EQ(seeds({id[2]}, 5).nodes, (std::vector<NodeId>{id[2]}));
  EXPECT_TRUE(seeds({999, 1000}, 2).nodes.empty());
}

TEST_F(ExpansionTest, TheNodeCap) {
  std::vector<testing::EdgeSpec> star;
  for (size_t t = 1; t <= 10; ++t) star.push_back({0, t});
  const auto id = load(11, star);
  const auto none = seeds({id[0]}, 1, 0);
  EXPECT_TRUE(none.nodes.empty());
  EXPECT_FALSE(none.truncated);
  // The cap already cuts the seeds, lowest ids first: of 3, 7 and 9 it keeps 3 and 7.
  const auto two = seeds({id[7], id[3], id[9]}, 2, 2);
  EXPECT_EQ(two.nodes, (std::vector<NodeId>{id[3], id[7]}));
  EXPECT_TRUE(two.truncated);
  const auto four = seeds({id[0]}, 1, 4);
  EXPECT_EQ(four.nodes, (std::vector<NodeId>{id[0], id[1], id[2], id[3]}));
  EXPECT_TRUE(four.truncated);
  // The star has exactly 11 nodes, so a cap that is reached but drops nothing is not a truncation.
  const auto all = seeds({id[0]}, 1, 11);
  EXPECT_EQ(all.nodes.size(), 11u);
  EXPECT_FALSE(all.truncated);
}

TEST_F(ExpansionTest, OneHopReadsStorageForSmallBatchesWhileTheSnapshotLags) {
  const auto id = load(70, {{0, 1, "R"}, {0, 2, "S"}, {3, 3, "R"}});
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  add_edge(id[0], id[4], "R");  // the snapshot now lags
  std::vector<NodeId> few{id[0], id[3], id[0], 999};
  std::vector<NodeId> many = few;
  // The padding is 60 nodes without edges and one unknown id, so both batches must give the same
  // rows.
  for (size_t i = 10; i < 71; ++i) many.push_back(i < 70 ? id[i] : 5000);
  ASSERT_EQ(many.size(), 65u);
  const auto small = expand_one_hop_typed(*handle_, few, "R", 0).value();
  // This check has to stand between the two calls, because the large batch brings the snapshot up
  // to date.
  EXPECT_NE(handle_->snapshot->csr_generation.load(), handle_->snapshot->write_generation.load());
  const auto large = expand_one_hop_typed(*handle_, many, "R", 0).value();
  EXPECT_EQ(handle_->snapshot->csr_generation.load(), handle_->snapshot->write_generation.load());
  auto sorted = [](std::vector<HopEdge> v) {
    std::sort(v.begin(), v.end(), [](const HopEdge& a, const HopEdge& b) {
      return std::tie(a.source, a.edge) < std::tie(b.source, b.edge);
    });
    return v;
  };
  EXPECT_EQ(sorted(small), sorted(large));
  // Twice node 0 (edges to 1 and 4), the loop on 3 once with itself.
  EXPECT_EQ(small.size(), 5u);
  EXPECT_TRUE(std::any_of(small.begin(), small.end(), [&](const HopEdge& e) {
    return e.source == id[3] && e.neighbour == id[3];
  }));
  const auto in = expand_one_hop_typed(*handle_, {id[1]}, std::nullopt, 1).value();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].neighbour, id[0]);
  EXPECT_TRUE(expand_one_hop_typed(*handle_, few, "Nope", 0).value().empty());
}

TEST_F(ExpansionTest, PageRankNumbers) {
  EXPECT_TRUE(page_rank(*handle_, 20, 0.85f).value().empty());
  EXPECT_TRUE(page_rank_list(*handle_, 20, 0.85f).value().empty());
  const auto id = load(2, {{0, 1}});
  EXPECT_EQ(page_rank(*handle_, 0, 0.85f).value(), (RankMap{{id[0], 0.5f}, {id[1], 0.5f}}));
  const RankMap one = page_rank(*handle_, 1, 0.85f).value();
  // Node 0 has no in-edge and keeps the base (1 - 0.85) / 2 = 0.075; node 1 adds 0.85 * 0.5 and
  // gets 0.5.
  EXPECT_FLOAT_EQ(one.at(id[0]), 0.075f);
  EXPECT_FLOAT_EQ(one.at(id[1]), 0.5f);
  const RankMap two = page_rank(*handle_, 2, 0.85f).value();
  EXPECT_FLOAT_EQ(two.at(id[0]), 0.075f);
  // 0.075 + 0.85 * 0.075. Node 1 has no out-edge, so its own rank is passed to nobody.
  EXPECT_FLOAT_EQ(two.at(id[1]), 0.13875f);
  // The list form: the same scores, in node order.
  EXPECT_EQ(page_rank_list(*handle_, 2, 0.85f).value(),
            (RankList{{id[0], two.at(id[0])}, {id[1], two.at(id[1])}}));
  const RankMap flat = page_rank(*handle_, 3, 0.0f).value();
  EXPECT_EQ(flat.at(id[0]), 0.5f);
  EXPECT_EQ(page_rank(*handle_, 1, 1.0f).value().at(id[0]), 0.0f);
}

TEST_F(ExpansionTest, ParallelEdgesWeighAsOftenAsTheyOccur) {
  const auto id = load(3, {{0, 1}, {0, 1}, {0, 2}});
  const RankMap pr = page_rank(*handle_, 1, 0.85f).value();
  // Subtracting node 0's score removes the base, leaving two thirds against one third of what node
  // 0 hands out.
  EXPECT_FLOAT_EQ(pr.at(id[1]) - pr.at(id[0]), 2 * (pr.at(id[2]) - pr.at(id[0])));
}

}  // namespace
}  // namespace dadavid::core
