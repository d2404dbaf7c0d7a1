// The fused expand-filter operator: a filter directly over a directed
// single hop, run as one step over each input batch. The hop is expanded
// once for the batch's distinct sources; a predicate that reads the new
// relationship or target is evaluated on each candidate, and one that does
// not is evaluated once per input row, before its candidates are made (so
// a rejected row is never expanded, and a row without a source is still
// evaluated and may fail the pull).
//
// Every candidate of a batch is judged before the first of its rows is
// handed out: an evaluation error fails the pull and no row of a failing
// batch is ever seen. Only the candidates that pass become rows, at most
// 256 per pull, grouped by input row, each row's in adjacency order. A
// comparison of the target's property with a constant reads that property
// for all candidates of the batch in one gather.
#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/batch_property.h"
#include "cypher/exec/row/expand/expand_support.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/ops/cursor_pull.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/predicate.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/plan/optimize/plan_variables.h"

namespace dadavid::cypher {
namespace {

using Survivors = std::vector<ExpandFilterSurvivor>;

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

// Appends the candidates of row `i` that pass the uniqueness and target
// tests.
void add_candidates(const ExpandFilterState& s, const AdjacencyMap& map, const Row& row, uint32_t i,
                    NameSlot& src, Survivors& out) {
  const Slot* source = src.get(row);
  if (!source || source->kind() != SlotKind::NodeId) return;
  const std::vector<uint64_t> bound = bound_edges_of(row, s.unique_rels);
  const TargetCheck target = target_check(row, s.dst_var);
  for (const HopPair& p : map.find(source->node_id()))
    if (!holds(bound, p.edge) && target.accepts(p.neighbour))
      out.push_back({i, p.edge, p.neighbour});
}

void bind(const ExpandFilterState& s, Row& row, const ExpandFilterSurvivor& c, NameSlot& rel,
          NameSlot& dst) {
  if (!s.rel_var.empty()) rel.set(row, Slot::edge(c.edge));
  dst.set(row, Slot::node(c.neighbour));
}

bool is_constant(const Expr& e) {
  return e.kind() == ExprKind::Literal || e.kind() == ExprKind::Param;
}

// The candidates that pass `target.key <op> constant`, judged from one
// gather of the targets' property; none when the predicate is not of that
// form or the reads decline, and the candidates are then judged one by one
// (which reports any error as a per-row evaluation would).
std::optional<Survivors> judge_by_target_property(const ExpandFilterState& s, const RowBatch& rows,
                                                  const Survivors& candidates,
                                                  const WhereClause& where,
                                                  const PullContext& ctx) {
  if (candidates.empty() || where.kind == WhereClause::Kind::Expr) return std::nullopt;
  auto target_read = [&](const Expr& e) {
    const Expr::Prop* p = property_read(e);
    return p && p->variable == s.dst_var ? p : nullptr;
  };
  const Expr::Prop* left = target_read(*where.left);
  const Expr::Prop* right = target_read(*where.right);
  const bool prop_left = left && is_constant(*where.right);
  if (!prop_left && !(right && is_constant(*where.left))) return std::nullopt;
  // An extra entry under the target's name would shadow the new binding.
  for (const Row& row : rows)
    if (!row.extras.empty()) return std::nullopt;
  auto constant =
      eval_expr_row(ctx.env, rows[candidates.front().row], prop_left ? *where.right : *where.left);
  if (!constant.ok()) return std::nullopt;
  std::vector<uint64_t> targets;
  targets.reserve(candidates.size());
  for (const ExpandFilterSurvivor& c : candidates) targets.push_back(c.neighbour);
  auto values = gather_nodes_property(ctx.env, targets, prop_left ? left->key : right->key);
  if (!values) return std::nullopt;
  Survivors out;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (prop_left ? comparison_passes(where.kind, (*values)[i], *constant)
                  : comparison_passes(where.kind, *constant, (*values)[i]))
      out.push_back(candidates[i]);
  return out;
}

// Each candidate bound into a scratch copy of its row and evaluated there.
Result<Survivors, std::string> judge_one_by_one(const ExpandFilterState& s, const RowBatch& rows,
                                                const Survivors& candidates,
                                                const WhereClause& where, const PullContext& ctx) {
  NameSlot rel(s.rel_var), dst(s.dst_var);
  Survivors out;
  Row scratch;
  for (const ExpandFilterSurvivor& c : candidates) {
    scratch = rows[c.row];  // reuses the scratch row's storage
    bind(s, scratch, c, rel, dst);
    if (DADAVID_TRY(eval_predicate(ctx.env, scratch, where))) out.push_back(c);
  }
  return out;
}

Result<ExpandFilterCursor, std::string> expand_filter_batch(const ExpandFilterState& s,
                                                            RowBatch batch,
                                                            const PullContext& ctx) {
  const AdjacencyMap map = DADAVID_TRY(batch_candidates(s, batch, ctx));
  const WhereClause& where = *s.where;
  NameSlot src(s.src_var);
  ExpandFilterCursor cursor;
  Survivors candidates;
  for (uint32_t i = 0; i < batch.size(); ++i) {
    if (!s.reads_hop && !DADAVID_TRY(eval_predicate(ctx.env, batch[i], where))) continue;
    add_candidates(s, map, batch[i], i, src, s.reads_hop ? candidates : cursor.survivors);
  }
  if (s.reads_hop) {
    std::optional<Survivors> passed = judge_by_target_property(s, batch, candidates, where, ctx);
    cursor.survivors = passed ? std::move(*passed)
                              : DADAVID_TRY(judge_one_by_one(s, batch, candidates, where, ctx));
  }
  cursor.rows = std::move(batch);
  return cursor;
}

// Makes the rows of the next survivors until `out` holds 256; a row's last
// survivor takes the input row itself.
void make_rows(const ExpandFilterState& s, ExpandFilterCursor& c, RowBatch& out) {
  NameSlot rel(s.rel_var), dst(s.dst_var);
  while (out.size() < kBatchRows && !c.done()) {
    const ExpandFilterSurvivor& v = c.survivors[c.next++];
    const bool last = c.done() || c.survivors[c.next].row != v.row;
    Row row = last ? std::move(c.rows[v.row]) : clone_row(c.rows[v.row]);
    bind(s, row, v, rel, dst);
    out.push_back(std::move(row));
  }
}

}  // namespace

BatchResult pull_expand_filter(ExpandFilterState& s, const PullContext& ctx) {
  if (!s.where) {
    s.where = DADAVID_TRY(filter_expr_to_where_clause(s.expression));
    NameSet read;
    predicate_variables(s.expression, read);
    s.reads_hop = read.contains(s.dst_var) || (!s.rel_var.empty() && read.contains(s.rel_var));
  }
  return pull_through_cursor(
      *s.input, s.cursor, ctx,
      [&](RowBatch in) { return expand_filter_batch(s, std::move(in), ctx); },
      [&](ExpandFilterCursor& c, RowBatch& out) -> Result<void, std::string> {
        make_rows(s, c, out);
        return {};
      });
}

}  // namespace dadavid::cypher
