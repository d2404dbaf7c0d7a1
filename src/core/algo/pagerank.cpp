// The PageRank iteration.
#include "core/algo/pagerank.h"

#include <numeric>
#include <vector>

#include "core/csr/worker_threads.h"
#include "core/graphblas/matrices_gate.h"

namespace dadavid::core {

namespace {

// Computes scores by repeated sparse matrix-vector products. All entry points end in
// page_rank_iterate_list: the handle-based ones first obtain current matrices, and the
// map-returning ones convert the finished list. Between rounds the scores live in a dense array,
// which is loaded into a fresh vector for each product and rewritten from its result.
RankMap rank_map(const RankList& list) {
  RankMap out;
  out.reserve(list.size());
  for (const auto& [node, score] : list) out.emplace(node, score);
  return out;
}

}  // namespace

CoreResult<RankMap> page_rank(const GraphHandle& h, uint32_t iterations, float damping) {
  return rank_map(DADAVID_TRY(page_rank_list(h, iterations, damping)));
}

CoreResult<RankList> page_rank_list(const GraphHandle& h, uint32_t iterations, float damping) {
  RankList out;
  DADAVID_TRY(with_current_matrices(
      h, {true, false}, false, [&](const GraphMatrices& m, const CsrSnapshot&) -> CoreResult<void> {
        out = DADAVID_TRY(page_rank_iterate_list(iterations, damping, m));
        return {};
      }));
  return out;
}

CoreResult<RankMap> page_rank_iterate(uint32_t iterations, float damping, const GraphMatrices& m,
                                      const CsrSnapshot&) {
  return rank_map(DADAVID_TRY(page_rank_iterate_list(iterations, damping, m)));
}

CoreResult<RankList> page_rank_iterate_list(uint32_t iterations, float damping,
                                            const GraphMatrices& m) {
  if (!m.pagerank)
    return err(CoreError::invalid_argument(
        "PageRank needs the PageRank matrix; the matrices were materialized without it"));
  const uint64_t n = m.node_count;
  // Returns before the divisions by n below.
  if (n == 0) return RankList{};
  // With zero iterations this uniform start is returned as the result.
  std::vector<float> x(n, 1.0f / static_cast<float>(n));
  std::vector<GrB_Index> all(n);
  std::iota(all.begin(), all.end(), GrB_Index{0});
  const float teleport = (1.0f - damping) / static_cast<float>(n);
  for (uint32_t round = 0; round < iterations; ++round) {
    // Checked once per round, so a cancelled run stops before its next product.
    DADAVID_TRY(check_kernel_cancelled());
    GrbVector v = DADAVID_TRY(new_vector(m.context, GrB_FP32, n));
    // Each index occurs once in `all`, so the duplicate operator never has to choose.
    DADAVID_TRY(grb_check(GrB_Vector_build_FP32(v.get(), all.data(), x.data(), n, GrB_FIRST_FP32),
                          "GrB_Vector_build"));
    GrbVector w = DADAVID_TRY(new_vector(m.context, GrB_FP32, n));
    DADAVID_TRY(grb_check(GrB_mxv(w.get(), nullptr, nullptr, GrB_PLUS_TIMES_SEMIRING_FP32,
                                  m.pagerank->get(), v.get(), nullptr),
                          "GrB_mxv"));
    const auto t = DADAVID_TRY(vector_tuples_f32(w));
    // The product holds no entry for a row that nothing links to, so every score is first reset to
    // the teleport share; otherwise such rows would keep last round's score.
    std::fill(x.begin(), x.end(), teleport);
    for (size_t k = 0; k < t.indices.size(); ++k) {
      const float scaled = t.values[k] * damping;
      // With n = 4 and damping 0.85, teleport is 0.0375, and a product entry of 0.25 gives 0.2125
      // + 0.0375 = 0.25.
      x[t.indices[k]] = scaled + teleport;
    }
  }
  RankList out;
  out.reserve(n);
  for (size_t i = 0; i < n && i < m.node_ids.size(); ++i) out.emplace_back(m.node_ids[i], x[i]);
  return out;
}

}  // namespace dadavid::core
