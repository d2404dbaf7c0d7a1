// The filtered and unfiltered search paths and exact re-scoring.
#include "core/vector/vector_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/columns/column_reads.h"
#include "core/store/reads.h"
#include "core/vector/exact_distance.h"
#include "core/vector/vector_index.h"

namespace dadavid::core {

namespace {

// Turns a query vector into at most k hits, nearest first. `search_embeddings` loads the state,
// asks for more than k candidates when a rescore factor above 1 applies, and takes one of two
// routes: a label or property filter is tested inside the native search, while an unfiltered
// search fetches candidates, drops those without a node record and widens until it has enough.
// Rescoring then replaces the index's distances and sorts again. The cut to k comes last, because
// an earlier cut could drop a hit that its exact distance would move up.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

// Runs the native search under the state's read lock.
VectorResult<std::vector<vec::KeyDistance>> native_search(const VectorIndexState& state,
                                                          std::span<const float> query,
                                                          uint64_t count,
                                                          const vec::KeyFilter* filter) {
  std::shared_lock lock(state.lock);
  if (!state.native) return std::vector<vec::KeyDistance>{};
  const NativeVectorIndex& n = *state.native;
  if (query.size() != n.dimensions)
    return err(VectorError::dimension_mismatch(n.dimensions, query.size()));
  const size_t size = n.index->size();
  // Entries can be removed between the caller's own check and this lock; an index emptied
  // meanwhile gives no hits rather than an error.
  if (count == 0 || size == 0) return std::vector<vec::KeyDistance>{};
  // Clamped before the cast, as `count` may have saturated at the largest uint64. With 7 entries,
  // a count of 20 asks for 7.
  auto found = n.index->search(query, static_cast<size_t>(std::min<uint64_t>(count, size)), filter);
  if (!found.ok()) return err(VectorError::native(found.error()));
  return std::move(*found);
}

// The predicate of the filtered path. Its reads cannot fail through the
// native search, so the first error waits in `error` and every later node
// is rejected.
struct FilterCell {
  const GraphHandle& h;
  const VectorSearchRequest& rq;
  std::optional<VectorError> error;

  bool accepts(uint64_t node) {
    if (error) return false;
    if (rq.label) {
      auto with = filter_nodes_by_label(*h.storage, {node}, *rq.label);
      if (!with.ok()) return fail(with.error());
      if (with->empty()) return false;
    }
    for (const auto& [key, want] : rq.properties) {
      auto have = get_node_property(h, node, key);
      if (!have.ok()) return fail(have.error());
      // All properties must match. A missing or null property rejects the node even when the
      // wanted value is null.
      if (!*have || (*have)->is_null() || !(**have == want)) return false;
    }
    return true;
  }
  bool fail(CoreError e) {
    error = VectorError(std::move(e));
    return false;
  }
};

// Keeps the candidates whose node record exists.
VectorResult<std::vector<VectorHit>> existing_nodes(const GraphHandle& h,
                                                    const std::vector<vec::KeyDistance>& found) {
  std::vector<VectorHit> kept;
  // One read transaction serves the whole list, so all candidates are checked against the same
  // snapshot; their order is kept.
  auto r = DADAVID_TRY(GraphReadTxn::begin(h));
  for (const auto& [node, distance] : found) {
    auto rec = DADAVID_TRY(get_node_record_in(r, node));
    if (rec) kept.push_back({node, distance});
  }
  return kept;
}

VectorResult<void> rescore(const GraphHandle& h, VectorMetric metric, std::span<const float> query,
                           std::vector<VectorHit>& hits) {
  auto r = DADAVID_TRY(GraphReadTxn::begin(h));
  for (VectorHit& hit : hits) {
    auto bytes = DADAVID_TRY(get_vector_bytes(r, hit.node));
    if (!bytes) continue;  // gone meanwhile: keep the index's distance
    std::vector<float> stored = DADAVID_TRY(decode_embedding(*bytes));
    hit.distance = exact_distance(metric, query, stored);
  }
  std::sort(hits.begin(), hits.end(), [](const VectorHit& a, const VectorHit& b) {
    // NaN sorts last instead of breaking the order.
    if (std::isnan(a.distance)) return false;
    // Two NaNs have already returned false above and so count as equal, which the strict weak
    // ordering of `std::sort` requires.
    if (std::isnan(b.distance)) return true;
    return a.distance < b.distance;
  });
  return {};
}

}  // namespace

VectorResult<std::vector<VectorHit>> search_embeddings(const GraphHandle& h,
                                                       std::span<const float> query,
                                                       const VectorSearchRequest& rq) {
  DADAVID_TRY(check_finite(query, "query vector"));
  VectorStatePtr state =
      DADAVID_TRY(load_vector_index(*h.storage, *h.extensions, vector_build_threads(h)));
  {
    // The block ends the lock before `native_search` takes it again; locking a `shared_mutex`
    // twice in one thread is undefined.
    std::shared_lock lock(state->lock);
    if (!state->native || state->native->index->size() == 0) return err(VectorError::empty_index());
  }
  const bool quantized = state->options.quantization != VectorQuantization::Float32;
  // A factor in the request wins over the default. For k = 10 on an Int8 index without one, 20
  // candidates are fetched, rescored and cut to 10; a factor of 0 or 1 turns rescoring off, even
  // when quantized.
  const uint64_t factor = rq.rescore_factor ? *rq.rescore_factor : (quantized ? 2 : 1);
  const uint64_t target = factor > 1 ? saturating_mul(rq.k, factor) : rq.k;

  std::vector<VectorHit> hits;
  if (rq.label || !rq.properties.empty()) {
    FilterCell cell{h, rq, std::nullopt};
    vec::KeyFilter filter = [&cell](uint64_t node) { return cell.accepts(node); };
    auto found = DADAVID_TRY(native_search(*state, query, target, &filter));
    // A failed read showed up in the search only as rejected nodes, so the hits may be incomplete
    // and are thrown away.
    if (cell.error) return err(std::move(*cell.error));
    for (const auto& [node, distance] : found) hits.push_back({node, distance});
  } else {
    uint64_t count = std::max<uint64_t>(target, 1);
    for (;;) {
      auto found = DADAVID_TRY(native_search(*state, query, count, nullptr));
      hits = DADAVID_TRY(existing_nodes(h, found));
      // Fewer results than asked for means the index has no more to give. With a target of 10, if
      // 10 are found but 7 exist, the next round asks for 20 from the start; 15 results then end
      // the loop.
      if (hits.size() >= target || found.size() < count) break;
      count = saturating_mul(count, 2);
    }
  }
  if (factor > 1 && !hits.empty()) DADAVID_TRY(rescore(h, state->options.metric, query, hits));
  if (hits.size() > rq.k) hits.resize(static_cast<size_t>(rq.k));
  return hits;
}

VectorResult<float> embedding_distance(const GraphStorage& s, std::span<const float> a,
                                       std::span<const float> b) {
  // The error names the length of `a` as the expected one.
  if (a.size() != b.size()) return err(VectorError::dimension_mismatch(a.size(), b.size()));
  auto stored = DADAVID_TRY(read_vector_config(s));
  return exact_distance(stored ? stored->metric : VectorMetric::Cosine, a, b);
}

}  // namespace dadavid::core
