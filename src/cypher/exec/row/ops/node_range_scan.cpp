// The property-index range seek: the index range, then a re-check of each
// candidate against the evaluated bounds, in the order the index returned
// the candidates. A bound that is a list or a map has no index key: the
// lookup leaves that side open and the re-check applies it.
#include "core/index/lookups.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/index_values.h"
#include "cypher/exec/row/leaf.h"

namespace dadavid::cypher {
namespace {

bool above(Ordering o, bool inclusive) {
  return o == Ordering::Greater || (inclusive && o == Ordering::Equal);
}
bool below(Ordering o, bool inclusive) {
  return o == Ordering::Less || (inclusive && o == Ordering::Equal);
}

}  // namespace

LeafNodes node_range_scan_ids(const LogicalPlan::NodeRangeScan& op, const PullContext& ctx) {
  std::optional<Value> lo, hi;
  if (op.lo) lo = DADAVID_TRY(eval_leaf_expr(*op.lo, ctx));
  if (op.hi) hi = DADAVID_TRY(eval_leaf_expr(*op.hi, ctx));
  if ((lo && lo->is_null()) || (hi && hi->is_null())) return std::vector<uint64_t>{};
  std::optional<IndexScalar> lo_key = lo ? index_scalar_of_value(*lo) : std::nullopt;
  std::optional<IndexScalar> hi_key = hi ? index_scalar_of_value(*hi) : std::nullopt;
  std::vector<uint64_t> ids = DADAVID_TRY(core_text(core::index_lookup_range(
      ctx.graph.store(), op.label, op.property, lo_key, op.lo_inclusive, hi_key, op.hi_inclusive)));
  std::vector<Candidate> candidates =
      DADAVID_TRY(fetch_candidate_values(ctx.graph, ids, op.property));
  std::vector<uint64_t> kept;
  for (const Candidate& c : candidates) {
    if (lo && !above(index_value_compare(c.value, *lo), op.lo_inclusive)) continue;
    if (hi && !below(index_value_compare(c.value, *hi), op.hi_inclusive)) continue;
    kept.push_back(c.id);
  }
  return kept;
}

LeafRows eval_node_range_scan(const LogicalPlan::NodeRangeScan& op, const PullContext& ctx) {
  return node_rows(DADAVID_TRY(node_range_scan_ids(op, ctx)), op.variable, ctx);
}

}  // namespace dadavid::cypher
