// The VectorTopK leaf: the k nodes nearest to a query vector, found through
// the vector index instead of scanning a label and sorting by distance; one
// row per hit in ascending distance, binding only the node (a distance the
// query returns is computed again above). A null query finds nothing, and
// so does a graph without any stored embedding.
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/vector_search.h"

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

LeafRows eval_vector_top_k(const LogicalPlan::VectorTopK& op, const PullContext& ctx) {
  const Value query = DADAVID_TRY(eval_leaf_expr(*op.query, ctx));
  const std::optional<std::vector<float>> vector = DADAVID_TRY(query_vector(query));
  if (!vector) return RowBatch{};
  VectorSearchRequest request;
  request.k = op.k;
  request.label = op.label;
  if (!op.prop_filters.empty()) {
    request.property_filters.emplace();
    for (const PropertyFilter& f : op.prop_filters)
      (*request.property_filters)[f.property] = DADAVID_TRY(eval_leaf_expr(*f.value, ctx));
  }
  auto hits = search_embeddings(ctx.graph, *vector, request);
  if (!hits.ok()) {
    if (hits.error().kind == VectorError::Kind::EmptyIndex) return RowBatch{};
    return err(std::move(hits).error().text);
  }
  std::vector<uint64_t> ids;
  ids.reserve(hits->size());
  for (const VectorHit& h : *hits) ids.push_back(h.node);
  return node_rows(ids, op.variable, ctx);
}

}  // namespace dadavid::cypher
