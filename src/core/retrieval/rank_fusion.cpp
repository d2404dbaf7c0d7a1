// Rank fusion. All score arithmetic is 32-bit and in the order written, so a
// score reads back the same on every machine.
#include "core/retrieval/rank_fusion.h"

#include <algorithm>
#include <cmath>

namespace dadavid::core {

namespace {

// Higher scores first, equal scores by ascending node id, NaN last. NaN needs its own branch
// because plain comparisons with it break the strict weak ordering `std::sort` requires.
bool seed_before(const FusedSeed& a, const FusedSeed& b) {
  const bool a_nan = std::isnan(a.score), b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.score != b.score) return a.score > b.score;
  return a.node < b.node;
}

}  // namespace

// Rrf uses only the position: with `rrf_k` 60, p = 0 gives 1/61. Otherwise the share falls
// linearly from the leg's weight: with weight 0.5 and k = 10, p = 0 gives 0.5 and p = 9 gives
// 0.05. A p beyond k would turn it negative.
float leg_share(const FusionStrategy& fusion, bool vector_leg, uint64_t p, uint64_t k) {
  const float pos = static_cast<float>(p);
  if (fusion.kind == FusionStrategy::Kind::Rrf)
    return 1.0f / (pos + static_cast<float>(fusion.rrf_k) + 1.0f);
  // At least 1, so k = 0 does not divide by zero.
  const float n = static_cast<float>(std::max<uint64_t>(k, 1));
  const float weight = vector_leg ? fusion.vector_weight : fusion.text_weight;
  return weight * (n - pos) / n;
}

std::vector<FusedSeed> fuse_ranks(const LegRanks& vector_ranks, const LegRanks& text_ranks,
                                  const FusionStrategy& fusion, uint64_t vector_k,
                                  uint64_t text_k) {
  std::vector<FusedSeed> seeds;
  seeds.reserve(vector_ranks.size() + text_ranks.size());
  auto text_share = [&](NodeId node) {
    const auto t = text_ranks.find(node);
    return t == text_ranks.end() ? 0.0f : leg_share(fusion, false, t->second, text_k);
  };
  for (const auto& [node, p] : vector_ranks)
    seeds.push_back({node, leg_share(fusion, true, p, vector_k) + text_share(node)});
  // Nodes in both legs were already summed above; skipping them keeps one seed per node.
  for (const auto& [node, p] : text_ranks)
    if (!vector_ranks.count(node)) seeds.push_back({node, text_share(node)});
  std::sort(seeds.begin(), seeds.end(), seed_before);
  return seeds;
}

}  // namespace dadavid::core
