// The property-index equality seek: index candidates, their stored values
// read in one batch, and a re-check against the sought value, so 2 finds
// the nodes stored with 2 and with 2.0 and nothing else. A sought list or
// map has no index key: its nodes are found by reading the label.
#include "core/index/lookups.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/index_values.h"
#include "cypher/exec/row/leaf.h"

namespace dadavid::cypher {

LeafNodes node_index_scan_ids(const LogicalPlan::NodeIndexScan& op, const PullContext& ctx) {
  Value sought = DADAVID_TRY(eval_leaf_expr(*op.value, ctx));
  if (sought.is_null()) return std::vector<uint64_t>{};
  std::optional<IndexScalar> key = index_scalar_of_value(sought);
  if (!key) return equal_nodes_by_scan(ctx.graph, op.label, op.property, sought);
  std::vector<uint64_t> ids =
      DADAVID_TRY(core_text(core::index_lookup_eq(ctx.graph.store(), op.label, op.property, *key)));
  std::vector<Candidate> candidates =
      DADAVID_TRY(fetch_candidate_values(ctx.graph, ids, op.property));
  std::vector<uint64_t> kept;
  for (const Candidate& c : candidates)
    if (index_value_equals(c.value, sought)) kept.push_back(c.id);
  return kept;
}

LeafRows eval_node_index_scan(const LogicalPlan::NodeIndexScan& op, const PullContext& ctx) {
  return node_rows(DADAVID_TRY(node_index_scan_ids(op, ctx)), op.variable, ctx);
}

}  // namespace dadavid::cypher
