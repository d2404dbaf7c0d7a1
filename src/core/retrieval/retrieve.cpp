// Retrieval: the legs, the seed order, the expansion and the result.
#include "core/retrieval/retrieve.h"

#include <cmath>
#include <unordered_set>

#include "core/algo/seed_expansion.h"
#include "core/retrieval/rank_fusion.h"
#include "core/store/reads.h"
#include "core/vector/vector_search.h"

namespace dadavid::core {

namespace {

// Inside the distance cut; a NaN distance never is.
bool within(float distance, float max_distance) {
  return distance <= max_distance;
}

// The relationships whose both ends are reached, each found once from its
// source. One read transaction for the whole set, so they come from one
// committed state of the graph.
CoreResult<std::vector<EdgeId>> edges_among(const GraphStorage& s, const std::vector<NodeId>& nodes,
                                            const std::unordered_set<NodeId>& reached) {
  std::vector<EdgeId> edges;
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  for (NodeId n : nodes) {
    const auto entries = DADAVID_TRY(read_adj_entries(s, txn, n, AdjDirection::Outgoing));
    for (const AdjEntry& e : entries)
      if (reached.count(e.neighbour)) edges.push_back(e.edge_id);
  }
  return edges;
}

// Expands `seeds` (in priority order: the node cap keeps the first ones)
// and keeps the scores of the seeds that were reached.
RetrievalOutcome<RetrievalResult> assemble(const GraphHandle& h, const std::vector<NodeId>& seeds,
                                           std::unordered_map<NodeId, float> seed_scores,
                                           uint8_t hops, std::optional<uint64_t> max_nodes) {
  auto grown = expand_seeds(h, seeds, hops, max_nodes);
  if (!grown.ok()) return err(RetrievalError::of_core(std::move(grown).error()));
  RetrievalResult out;
  out.nodes = std::move(grown->nodes);
  out.truncated = grown->truncated;
  const std::unordered_set<NodeId> reached(out.nodes.begin(), out.nodes.end());
  for (const auto& [node, score] : seed_scores)
    if (reached.count(node)) out.scores.emplace(node, score);
  auto edges = edges_among(*h.storage, out.nodes, reached);
  if (!edges.ok()) return err(RetrievalError::of_core(std::move(edges).error()));
  out.edges = std::move(*edges);
  return out;
}

// The vector leg's numbers: every hit counts toward the numbering, only the
// hits inside the distance cut are ranked.
RetrievalOutcome<LegRanks> vector_leg(const GraphHandle& h, std::span<const float> vector,
                                      const HybridParams& params) {
  VectorSearchRequest rq;
  rq.k = params.vector_k;
  rq.label = params.vector_label;
  auto hits = search_embeddings(h, vector, rq);
  if (!hits.ok()) return err(RetrievalError::of_vector(std::move(hits).error()));
  LegRanks ranks;
  for (uint64_t p = 0; p < hits->size(); ++p)
    if (within((*hits)[p].distance, params.max_distance)) ranks[(*hits)[p].node] = p;
  return ranks;
}

// The text leg's numbers, in the order of the hits (best first); a node met
// twice keeps its later number.
RetrievalOutcome<LegRanks> text_leg(const GraphHandle& h, std::string_view text,
                                    const HybridParams& params) {
  TextSearchRequest rq;
  rq.label = params.text_label;
  rq.property = params.text_property;
  rq.limit = params.text_k;
  auto hits = search_text(*h.storage, text, rq);
  if (!hits.ok()) return err(RetrievalError::of_text(std::move(hits).error()));
  LegRanks ranks;
  for (uint64_t p = 0; p < hits->size(); ++p) ranks[(*hits)[p].node] = p;
  return ranks;
}

}  // namespace

RetrievalOutcome<RetrievalResult> vector_retrieve(const GraphHandle& h,
                                                  std::span<const float> query,
                                                  const VectorRetrieveParams& params) {
  VectorSearchRequest rq;
  rq.k = params.k;
  auto hits = search_embeddings(h, query, rq);
  if (!hits.ok()) return err(RetrievalError::of_vector(std::move(hits).error()));
  std::vector<NodeId> seeds;
  std::unordered_map<NodeId, float> scores;
  for (const VectorHit& hit : *hits) {
    if (!within(hit.distance, params.max_distance)) continue;
    scores[hit.node] = hit.distance;
    seeds.push_back(hit.node);
  }
  if (seeds.empty()) return RetrievalResult{};
  return assemble(h, seeds, std::move(scores), params.hops, params.max_nodes);
}

RetrievalOutcome<RetrievalResult> hybrid_retrieve(const GraphHandle& h,
                                                  std::span<const float> vector,
                                                  std::string_view text,
                                                  const HybridParams& params) {
  const bool use_vector = params.vector_k > 0 && !vector.empty();
  const bool use_text = params.text_k > 0 && !text.empty();
  if (!use_vector && !use_text) return err(RetrievalError::missing_query());
  LegRanks vector_ranks, text_ranks;
  if (use_vector) vector_ranks = DADAVID_TRY(vector_leg(h, vector, params));
  if (use_text) text_ranks = DADAVID_TRY(text_leg(h, text, params));
  const std::vector<FusedSeed> fused =
      fuse_ranks(vector_ranks, text_ranks, params.fusion, params.vector_k, params.text_k);
  if (fused.empty()) return RetrievalResult{};
  std::vector<NodeId> seeds;
  std::unordered_map<NodeId, float> scores;
  seeds.reserve(fused.size());
  for (const FusedSeed& s : fused) {
    seeds.push_back(s.node);
    scores.emplace(s.node, s.score);
  }
  return assemble(h, seeds, std::move(scores), params.hops, params.max_nodes);
}

}  // namespace dadavid::core
