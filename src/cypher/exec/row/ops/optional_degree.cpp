// The OptionalDegree operator: its input's rows, each with the number of
// relationships of one hop at its source node, read from the adjacency
// snapshot in one pass over the rows instead of expanding the hop and
// grouping the expansion again:
//
//   MATCH (p:Person) OPTIONAL MATCH (p)-[r:KNOWS]->() RETURN p, count(r)
//
// A node without such a relationship counts 0. A self-loop is one
// relationship of the hop, and parallel relationships count each, as the
// expansion meets them.
#include "core/algo/expand_counts.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/exec/row/run_pipeline.h"

namespace dadavid::cypher {

LeafRows eval_optional_degree(const LogicalPlan::OptionalDegree& op, const PullContext& ctx) {
  RowBatch rows = DADAVID_TRY(run_row_pipeline(*op.input, ctx));
  NameSlot source(op.src_var);
  std::vector<core::NodeId> ids;
  ids.reserve(rows.size());
  for (const Row& row : rows) {
    const Slot* s = source.get(row);
    if (!s || s->kind() != SlotKind::NodeId)
      return err("optional degree: '" + op.src_var + "' is not a node");
    ids.push_back(s->node_id());
  }
  core::ExpandCountSpec spec;
  spec.labels = op.far_labels;
  spec.type = op.rel_type;
  spec.incoming = op.is_incoming;
  const auto counts =
      DADAVID_TRY(core_text(core::collapse_expand_counts(ctx.graph, ids, spec)));
  NameSlot output(op.output);
  for (size_t i = 0; i < rows.size(); ++i) output.set(rows[i], Slot(Value(counts[i].first)));
  return rows;
}

}  // namespace dadavid::cypher
