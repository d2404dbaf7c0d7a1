// The matrices of a snapshot: entries of A, its transpose, P and W for
// parallel edges and self-loops, the tier checks, and patching.
#include <gtest/gtest.h>

#include "../algo/graph_fixture.h"
#include "core/csr/build_csr.h"
#include "core/graphblas/graph_matrices.h"

namespace dadavid::core {
namespace {

// Small graphs are loaded into a temporary database, turned into a CSR snapshot and then into
// matrices, whose cells are read back one by one. A matrix set holds what was loaded before its
// build, so load comes before build. Reading a cell separates "no entry" from failure, which lets
// the tests tell an absent edge from a stored value. The adjacency and weighted matrices put the
// source node in the row, while the transpose and the PageRank matrix put it in the column.
template <class T>
std::optional<T> entry(const GrbMatrix& m, GrB_Index i, GrB_Index j) {
  T x{};
  GrB_Info info;
  if constexpr (std::is_same_v<T, int32_t>)
    info = GrB_Matrix_extractElement_INT32(&x, m.get(), i, j);
  else if constexpr (std::is_same_v<T, float>)
    info = GrB_Matrix_extractElement_FP32(&x, m.get(), i, j);
  else
    info = GrB_Matrix_extractElement_FP64(&x, m.get(), i, j);
  // GrB_NO_VALUE is an answer, not an error, so it becomes nullopt. Other codes besides success
  // fail the test.
  if (info == GrB_NO_VALUE) return std::nullopt;
  EXPECT_EQ(info, GrB_SUCCESS);
  return x;
}

uint64_t nvals(const GrbMatrix& m) {
  GrB_Index k = 0;
  EXPECT_EQ(GrB_Matrix_nvals(&k, m.get()), GrB_SUCCESS);
  return k;
}

class BuildMatricesTest : public testing::GraphDb {
 protected:
  // The same weighted flag goes to both steps, because the weighted tier is refused for a snapshot
  // without weights. The final argument asks for two threads.
  std::unique_ptr<GraphMatrices> build(bool pagerank, bool weighted) {
    auto snap = build_csr(s(), weighted);
    EXPECT_TRUE(snap.ok());
    auto m = build_matrices(*snap, pagerank, weighted, 2);
    EXPECT_TRUE(m.ok()) << m.error().message();
    return std::move(*m);
  }
};

TEST_F(BuildMatricesTest, EmptyGraphAndGraphWithoutEdges) {
  // A graph without nodes must give valid 0 by 0 matrices, not an error.
  auto empty = build(true, true);
  EXPECT_EQ(empty->node_count, 0u);
  GrB_Index rows = 9;
  ASSERT_EQ(GrB_Matrix_nrows(&rows, empty->adjacency.get()), GrB_SUCCESS);
  EXPECT_EQ(rows, 0u);

  load(3, {});
  auto m = build(true, true);
  EXPECT_EQ(m->node_count, 3u);
  // The PageRank and weighted matrices are optional tiers and are dereferenced here because build
  // was asked for both. Three nodes without edges give matrices that have a size but no entries.
  for (const GrbMatrix* x : {&m->adjacency, &m->adjacency_t, &*m->pagerank, &*m->weighted})
    EXPECT_EQ(nvals(*x), 0u);
}

TEST_F(BuildMatricesTest, ParallelEdgesAndSelfLoops) {
  // u -> v three times with weights 5, 2, 7; u -> w once; a self-loop on u.
  const auto id = load(3, {{0, 1, "T", props(R"({"weight": 5})")},
                           {0, 1, "T", props(R"({"weight": 2})")},
                           {0, 1, "T", props(R"({"weight": 7})")},
                           {0, 2, "T", props(R"({"cost": 4})")},
                           {0, 0}});
  auto m = build(true, true);
  // Matrix positions are dense indices, not node ids, so each id is translated before a cell is
  // read.
  const uint32_t u = *m->index_of(id[0]), v = *m->index_of(id[1]), w = *m->index_of(id[2]);
  EXPECT_EQ(entry<int32_t>(m->adjacency, u, v), 1);
  EXPECT_EQ(entry<int32_t>(m->adjacency_t, v, u), 1);
  EXPECT_EQ(entry<int32_t>(m->adjacency, u, u), 1);
  // Five edges collapse into three cells, (u,v), (u,w) and (u,u), each holding 1 however many
  // edges it stands for.
  EXPECT_EQ(nvals(m->adjacency), 3u);
  EXPECT_EQ(nvals(m->adjacency_t), 3u);
  // Out-degree 5 counts every parallel edge and the loop.
  EXPECT_EQ(entry<float>(*m->pagerank, v, u), 3.0f / 5.0f);
  // One of u's five outgoing edges leads to w, giving 0.2. Column u adds up to 3/5 + 1/5 + 1/5 =
  // 1.
  EXPECT_EQ(entry<float>(*m->pagerank, w, u), 1.0f / 5.0f);
  EXPECT_EQ(entry<float>(*m->pagerank, u, u), 1.0f / 5.0f);
  // Of the parallel weights 5, 2 and 7 the smallest is kept.
  EXPECT_EQ(entry<double>(*m->weighted, u, v), 2.0);
  // This edge has no "weight" property, so its 4 comes from "cost". The self-loop below has
  // neither and counts as 1.0.
  EXPECT_EQ(entry<double>(*m->weighted, u, w), 4.0);
  EXPECT_EQ(entry<double>(*m->weighted, u, u), 1.0);
  EXPECT_EQ(m->tiers().pagerank, true);
  EXPECT_EQ(m->tiers().weighted, true);
}

TEST_F(BuildMatricesTest, WeightedTierNeedsAWeightedSnapshot) {
  load(2, {{0, 1}});
  // The snapshot is built without weights on purpose. Asking for the weighted tier must then fail
  // and not fall back to a default weight.
  auto snap = build_csr(s(), false).value();
  auto m = build_matrices(snap, false, true, 0);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(),
            "invalid argument: the weighted matrix tier needs a snapshot built by "
            "CsrSnapshot::build_weighted");
  // One edge gives one adjacency entry, so two weights can't be matched to edges and the length
  // check refuses them.
  snap.out_weights = std::vector<double>{1.0, 2.0};
  m = build_matrices(snap, false, true, 0);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(),
            "invalid argument: snapshot carries 2 weights for 1 adjacency entries");
}

TEST_F(BuildMatricesTest, BuildAppliesTheThreadSetting) {
  load(2, {{0, 1}});
  auto snap = build_csr(s(), false).value();
  // Three differs from the two that the fixture's build asks for, so a setting left by an earlier
  // test can't satisfy the check.
  ASSERT_TRUE(build_matrices(snap, false, false, 3).ok());
  int32_t threads = 0;
  ASSERT_EQ(GxB_Global_Option_get_INT32(GxB_GLOBAL_NTHREADS, &threads), GrB_SUCCESS);
  EXPECT_EQ(threads, 3);
}

TEST_F(BuildMatricesTest, PatchingAppendsNodesAndSetsAndRemovesPairs) {
  const auto id = load(2, {{0, 1}});
  auto m = build(false, false);
  // This id lies past both loaded nodes, so the matrices don't know it until the patch adds it.
  const NodeId c = id[1] + 10;
  const NodePair added[] = {{id[1], c}, {id[0], 999999}};  // the second has an unknown end
  const NodePair removed[] = {{id[0], id[1]}};
  // The new node is listed twice but must be appended once, taking the count from 2 to 3. It is
  // added before the pairs are resolved, or the pair ending in it would have an unknown end as
  // well.
  ASSERT_TRUE(m->apply_delta(std::vector<NodeId>{c, c}, added, removed).ok());
  EXPECT_EQ(m->node_count, 3u);
  EXPECT_EQ(m->node_ids.back(), c);
  // The new node takes the next free index, so the indices of existing nodes stay valid.
  EXPECT_EQ(m->index_of(c), 2u);
  EXPECT_TRUE(m->patched);
  EXPECT_EQ(entry<int32_t>(m->adjacency, 1, 2), 1);
  // The transpose is patched together with the adjacency matrix. Changing just one would make the
  // two disagree.
  EXPECT_EQ(entry<int32_t>(m->adjacency_t, 2, 1), 1);
  EXPECT_EQ(entry<int32_t>(m->adjacency, 0, 1), std::nullopt);
  // One entry to start with, one added and one removed leave one. The pair with the unknown end
  // contributes nothing.
  EXPECT_EQ(nvals(m->adjacency), 1u);
}

}  // namespace
}  // namespace dadavid::core
