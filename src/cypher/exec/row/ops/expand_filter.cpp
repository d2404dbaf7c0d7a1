// The fused expand-filter operator: a filter directly over a directed
// single hop, run as one step over each input batch. The hop is expanded
// once for the batch's distinct sources; a predicate that reads the new
// relationship or target is evaluated on each candidate row, and one that
// does not is evaluated once per input row, before its candidates are made
// (so a rejected row is never expanded, and a row without a source is
// still evaluated and may fail the pull).
//
// An evaluation error fails the pull and discards everything the batch
// made: no row of a failing batch is ever handed out. Rows come grouped by
// input row, each row's candidates in adjacency order.
#include "cypher/exec/row/expand/expand_candidate.h"
#include "cypher/exec/row/expand/expand_support.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/predicate.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/plan/optimize/plan_variables.h"

namespace dadavid::cypher {
namespace {

// The (relationship, neighbour) pairs of every source of the batch.
Result<AdjacencyMap, std::string> batch_candidates(const ExpandFilterState& s,
                                                   const RowBatch& batch, const PullContext& ctx) {
  AdjacencyMap map;
  const std::vector<uint64_t> sources = source_ids(batch, s.src_var);
  if (sources.empty()) return map;
  NeighbourLists lists;
  DADAVID_TRY(fetch_neighbour_lists(ctx.graph, sources, s.rel_type, s.is_incoming, lists));
  add_neighbour_lists(map, lists);
  return map;
}

Result<RowBatch, std::string> expand_filter_batch(const ExpandFilterState& s, RowBatch batch,
                                                  const PullContext& ctx) {
  const AdjacencyMap candidates = DADAVID_TRY(batch_candidates(s, batch, ctx));
  const WhereClause& where = *s.where;
  NameSlot src(s.src_var), rel(s.rel_var), dst(s.dst_var);
  auto bind = [&](Row& out, ExpandCandidate& c) {
    if (!s.rel_var.empty()) rel.set(out, std::move(c.rel));
    dst.set(out, std::move(c.dst));
  };
  RowBatch kept;
  for (Row& row : batch) {
    if (!s.reads_hop && !DADAVID_TRY(eval_predicate(ctx.env, row, where))) continue;
    const Slot* source = src.get(row);
    if (!source || source->kind() != SlotKind::NodeId) continue;
    const std::span<const HopPair> pairs = candidates.find(source->node_id());
    ExpandCandidates walk(pairs, row, s.unique_rels, s.dst_var, s.rel_var);
    while (std::optional<ExpandCandidate> c = next_expand_candidate(walk)) {
      Row out = clone_row(row);
      bind(out, *c);
      if (s.reads_hop && !DADAVID_TRY(eval_predicate(ctx.env, out, where))) continue;
      kept.push_back(std::move(out));
    }
  }
  return kept;
}

}  // namespace

BatchResult pull_expand_filter(ExpandFilterState& s, const PullContext& ctx) {
  if (!s.where) {
    s.where = DADAVID_TRY(filter_expr_to_where_clause(s.expression));
    NameSet read;
    predicate_variables(s.expression, read);
    s.reads_hop = read.contains(s.dst_var) || (!s.rel_var.empty() && read.contains(s.rel_var));
  }
  while (s.queue.empty()) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    s.queue.append(DADAVID_TRY(expand_filter_batch(s, std::move(batch), ctx)));
  }
  return s.queue.take();
}

}  // namespace dadavid::cypher
