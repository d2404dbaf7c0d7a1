// The VectorTopK leaf: the k nodes nearest to a query vector, found through
// the vector index instead of scanning a label and sorting by distance; one
// row per hit in ascending distance, binding only the node (a distance the
// query returns is computed again above). A null query finds nothing, and
// so does a graph without any stored embedding.
#include <algorithm>

#include "core/vector/vector_search.h"
#include "cypher/exec/row/leaf.h"

namespace dadavid::cypher {
namespace {

Result<std::optional<std::vector<float>>, std::string> query_vector(const Value& v) {
  if (v.is_null()) return std::optional<std::vector<float>>();
  if (!v.is_array()) return err(std::string("vector query must be a numeric vector"));
  std::vector<float> out;
  out.reserve(v.size());
  for (const Value& x : v.as_array()) {
    if (!x.is_number()) return err(std::string("vector query elements must be numbers"));
    out.push_back(static_cast<float>(x.to_double()));
  }
  return std::optional<std::vector<float>>(std::move(out));
}

}  // namespace

LeafNodes vector_top_k_ids(const LogicalPlan::VectorTopK& op, const PullContext& ctx) {
  const Value query = DADAVID_TRY(eval_leaf_expr(*op.query, ctx));
  const std::optional<std::vector<float>> vector = DADAVID_TRY(query_vector(query));
  if (!vector) return std::vector<uint64_t>{};
  core::VectorSearchRequest request;
  request.k = op.k;
  request.label = op.label;
  // The later of two filters on one property wins, as in a map literal.
  for (const PropertyFilter& f : op.prop_filters) {
    Value v = DADAVID_TRY(eval_leaf_expr(*f.value, ctx));
    auto same = std::find_if(request.properties.begin(), request.properties.end(),
                             [&](const auto& p) { return p.first == f.property; });
    if (same != request.properties.end())
      same->second = std::move(v);
    else
      request.properties.emplace_back(f.property, std::move(v));
  }
  auto hits = core::search_embeddings(ctx.graph, *vector, request);
  if (!hits.ok()) {
    if (hits.error().kind == core::VectorError::Kind::EmptyIndex) return std::vector<uint64_t>{};
    return err(hits.error().message());
  }
  std::vector<uint64_t> ids;
  ids.reserve(hits->size());
  for (const core::VectorHit& h : *hits) ids.push_back(h.node);
  return ids;
}

LeafRows eval_vector_top_k(const LogicalPlan::VectorTopK& op, const PullContext& ctx) {
  return node_rows(DADAVID_TRY(vector_top_k_ids(op, ctx)), op.variable, ctx);
}

}  // namespace dadavid::cypher
