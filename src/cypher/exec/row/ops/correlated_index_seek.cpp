// The seek made per input row: the key evaluated on the row, then either
// the nodes of the label whose indexed property equals it (re-checked as the
// index equality seek does) or the node whose id it is. Keys that cannot
// match (null; a list or map for the index; anything but a non-negative
// integer for an id) drop the row without an error.
#include "core/index/lookups.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/index_values.h"
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

Result<std::vector<uint64_t>, std::string> index_matches(const CorrelatedIndexSeekState& s,
                                                         const Value& key, const PullContext& ctx) {
  std::optional<IndexScalar> scalar = index_scalar_of_value(key);
  if (!scalar) {
    if (key.is_null()) return std::vector<uint64_t>{};
    return equal_nodes_by_scan(ctx.graph, s.label.value_or(""), *s.property, key);
  }
  std::vector<uint64_t> ids = DADAVID_TRY(core_text(
      core::index_lookup_eq(ctx.graph.store(), s.label.value_or(""), *s.property, *scalar)));
  std::vector<Candidate> candidates =
      DADAVID_TRY(fetch_candidate_values(ctx.graph, ids, *s.property));
  std::vector<uint64_t> kept;
  for (const Candidate& c : candidates)
    if (index_value_equals(c.value, key)) kept.push_back(c.id);
  return kept;
}

Result<std::vector<uint64_t>, std::string> id_matches(const CorrelatedIndexSeekState& s,
                                                      const Value& key, const PullContext& ctx) {
  std::optional<uint64_t> id = read_node_id(key);
  if (!id) return std::vector<uint64_t>{};
  core::GraphReadTxn txn = DADAVID_TRY(core_text(core::GraphReadTxn::begin(ctx.graph)));
  if (!DADAVID_TRY(node_matches(txn, *id, s.label))) return std::vector<uint64_t>{};
  return std::vector<uint64_t>{*id};
}

}  // namespace

BatchResult pull_correlated_index_seek(CorrelatedIndexSeekState& s, const PullContext& ctx) {
  NameSlot variable(s.variable);
  while (s.queue.empty()) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    for (const Row& row : batch) {
      Value key = DADAVID_TRY(eval_expr_row(ctx.env, row, *s.key));
      if (key.is_null()) continue;
      std::vector<uint64_t> ids = s.property ? DADAVID_TRY(index_matches(s, key, ctx))
                                             : DADAVID_TRY(id_matches(s, key, ctx));
      for (uint64_t id : ids) {
        Row out = clone_row(row);
        variable.set(out, Slot::node(id));
        s.queue.push(std::move(out));
      }
    }
  }
  return s.queue.take();
}

}  // namespace dadavid::cypher
