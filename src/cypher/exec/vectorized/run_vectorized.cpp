// The driver: recognise, read the leaf, filter and expand stage by stage,
// then hand the columns to the result path.
#include "cypher/exec/vectorized/run_vectorized.h"

#include "base/cancel.h"
#include "core/algo/node_listing.h"
#include "core/store/reads.h"
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/vectorized/collapse.h"
#include "cypher/exec/vectorized/expand_stage.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/exec/vectorized/recognise.h"
#include "cypher/exec/vectorized/result_paths.h"
#include "cypher/exec/vectorized/vectorized_switch.h"

namespace dadavid::cypher {
namespace {

// The leaf's node ids; none when a seek's rows do not bind plain nodes.
Result<std::optional<std::vector<uint64_t>>, std::string> leaf_ids(const StageEnv& env,
                                                                   const VectorizedQuery& q) {
  const core::GraphStorage& store = env.graph.store();
  if (const auto* scan = q.leaf->get_if<LogicalPlan::LabelScan>()) {
    // Only the first predicate of stage 0 can narrow the scan, and none means the label is read in
    // full. With 500 labelled nodes, 50 matching texts are probed (400 < 500), while 100 are not
    // (800 >= 500). The predicate runs again in apply_stage, where the ids found here pass it.
    if (scan->label && !q.stages[0].empty()) {
      auto passing =
          DADAVID_TRY(label_nodes_passing(env, *scan->label, q.stages[0][0], q.node_vars));
      if (passing) return passing;
    }
    auto ids =
        scan->label ? core::nodes_with_label(store, *scan->label) : core::all_node_ids(store);
    if (!ids.ok()) return err(core_error_to_string(ids.error()));
    return std::optional(std::move(ids).value());
  }
  const PullContext ctx(env.graph, env.params, env.schema);
  // A leaf that evaluates straight to node ids skips building rows; the rest go through rows and
  // have their ids picked out below.
  if (node_leaf_variable(*q.leaf)) return std::optional(DADAVID_TRY(eval_node_leaf(*q.leaf, ctx)));
  RowBatch rows = DADAVID_TRY(eval_leaf(*q.leaf, ctx));
  std::vector<uint64_t> ids;
  ids.reserve(rows.size());
  for (const Row& row : rows) {
    const Slot* s = row_get(row, *q.leaf_var);
    // One slot that is missing or is not a node id declines the whole query, since an id column
    // cannot represent it.
    if (!s || s->kind() != SlotKind::NodeId) return std::optional<std::vector<uint64_t>>();
    ids.push_back(s->node_id());
  }
  return std::optional(std::move(ids));
}

// Stage 0 filters the leaf and stage h + 1 the result of hop h. The predicates run in order, each
// compacting the columns, so later ones test fewer rows.
Result<void, std::string> apply_stage(const StageEnv& env, const VectorizedQuery& q, size_t i,
                                      StageColumns& stage) {
  // Each stage is a batch boundary: a cancelled statement ends here.
  DADAVID_TRY(check_cancelled());
  for (const StagePredicate& p : q.stages[i]) DADAVID_TRY(filter_stage(env, p, q.node_vars, stage));
  return {};
}

using RunOutcome = Result<std::optional<ResultRows>, std::string>;

// None means declined, which leaves the plan to the row pipeline; an error is the query's own and
// is final.
RunOutcome run(const StageEnv& env, const VectorizedQuery& q,
               const std::vector<ReturnItem>& return_items) {
  StageColumns stage;
  auto ids = DADAVID_TRY(leaf_ids(env, q));
  if (!ids) return std::optional<ResultRows>();
  // The leaf is the first of node_vars, so its ids must be the first column: predicates find their
  // column by the variable's position there.
  stage.id_columns.push_back(std::move(*ids));
  DADAVID_TRY(apply_stage(env, q, 0, stage));
  const bool collapse = q.collapse;
  // A collapse holds back the last hop and its stage. With three hops, hops 0 and 1 are expanded
  // here and stages 1 and 2 applied. Recognition sets collapse only when there is a hop, so the
  // subtraction cannot wrap.
  const size_t expanded = collapse ? q.hops.size() - 1 : q.hops.size();
  for (size_t h = 0; h < expanded; ++h) {
    DADAVID_TRY(expand_stage(env.graph, q, h, stage));
    DADAVID_TRY(apply_stage(env, q, h + 1, stage));
  }
  if (collapse) {
    if (collapse_is_exact(q, stage))
      return std::optional(DADAVID_TRY(collapse_expand_chain(env, q, stage, return_items)));
    // A relationship an earlier hop bound may come back on the last hop:
    // count it row by row instead.
    DADAVID_TRY(expand_stage(env.graph, q, expanded, stage));
    // `expanded` is the last hop's index here, so this is the last stage. The columns are then
    // complete, and column grouping below counts them as if no collapse had been chosen.
    DADAVID_TRY(apply_stage(env, q, expanded + 1, stage));
  }
  switch (q.mode) {
    case VectorizedMode::PlainProjection:
      return plain_projection(env, q, stage);
    case VectorizedMode::ColumnGrouping:
      return column_grouping(env, q, stage, return_items);
    case VectorizedMode::RowGrouping:
      return row_grouping(env, q, stage, return_items);
  }
  // Each mode returns above; a value outside the enum would end as a decline.
  return std::optional<ResultRows>();
}

}  // namespace

// The outcome starts as NotApplicable, so each early return below is a decline.
VectorizedOutcome run_vectorized(const core::GraphHandle& graph, const LogicalPlan& plan,
                                 const std::vector<ReturnItem>& return_items, const Value& params,
                                 const RowSchemaPtr& schema) {
  VectorizedOutcome out;
  if (vectorized_off()) return out;
  const std::optional<VectorizedQuery> q = recognise_vectorized(plan, return_items);
  if (!q) return out;
  RunOutcome r = run(StageEnv{graph, params, schema}, *q, return_items);
  if (!r.ok()) {
    out.kind = VectorizedOutcome::Kind::Failed;
    out.failure = std::move(r.error());
  } else if (r.value()) {
    out.kind = VectorizedOutcome::Kind::Rows;
    out.rows = std::move(*r.value());
  } else {
    return out;
  }
  // Reached for both rows and a failure, because either one settles the query; declines have
  // already returned and are not counted.
  count_vectorized_answer();
  return out;
}

}  // namespace dadavid::cypher
