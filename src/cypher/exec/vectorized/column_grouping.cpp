// The column grouping path: group numbers from the keys' dictionary codes,
// aggregate states per group, one Row per group.
#include <algorithm>

#include "cypher/exec/row/agg_state.h"
#include "cypher/exec/row/keyed_rows.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/row/sort_rows.h"
#include "cypher/exec/vectorized/coded_keys.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/exec/vectorized/result_paths.h"
#include "cypher/exec/vectorized/top_k.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

// True when the aggregate needs no value per row, so column_grouping leaves its input empty and
// only bumps the count. The function kind is not looked at here: aggregates_are_simple accepts
// count(*) only for Count, and a bare node only for Count without DISTINCT.
bool counts_rows(const AggregationItem& a) {
  if (a.argument->kind() == ExprKind::CountStar) return true;
  const auto* p = a.argument->get_if<Expr::Prop>();
  return p && p->key.empty();  // count(v) of a bound node: every row
}

}  // namespace

// The zero byte goes between parts and not before the first, so `index` must be the part's
// position in the key, counted from 0.
void append_group_key_part(std::string& key, size_t index, const Value& v) {
  if (index) key.push_back('\0');
  append_number_key(key, v);
}

// An empty optional, not an error, comes back when the key codes do not fit group numbers.
PathOutcome column_grouping(const StageEnv& env, const VectorizedQuery& q,
                            const StageColumns& stage, const std::vector<ReturnItem>& items) {
  const auto& group_by = q.aggregate->group_by;
  const auto& aggs = q.aggregate->aggregations;
  const size_t n = stage.rows();

  auto coded = DADAVID_TRY(code_group_keys(env, group_by, q.node_vars, stage));
  if (!coded) return std::optional<ResultRows>();
  const CodedKeys& keys = *coded;

  // Aggregate inputs dictionary-encoded too: a row passes its value's
  // shared copy, and no value is made per row.
  std::vector<std::optional<core::DictGather>> inputs(aggs.size());
  for (size_t a = 0; a < aggs.size(); ++a) {
    if (counts_rows(aggs[a])) continue;
    // The dereference needs an argument that property_read_of accepts; past the row counts skipped
    // above, aggregates_are_simple admits no other.
    auto [column, key] = *property_read_of(*aggs[a].argument, q.node_vars);
    inputs[a] = DADAVID_TRY(gather_stage_property_dict(env.graph, stage.id_columns[column], *key));
  }

  // Group g: its first row in `first_row`, its states at g * m.
  const size_t m = aggs.size();
  std::vector<size_t> first_row;
  // One flat array: with m = 2, group 3 owns states 6 and 7. It must grow by m whenever first_row
  // grows by one.
  std::vector<AggState> states;
  GroupIndex index(keys.cardinality);
  // The group is seeded before the loop, so an aggregate without keys yields a row even when the
  // stage is empty; its first row 0 is then only a placeholder.
  if (group_by.empty()) {  // one group, there even over no rows
    index.find_or_add(0, 0);
    first_row.push_back(0);
    states.resize(m);
  }
  for (size_t r = 0; r < n; ++r) {
    // The number offered for an unseen key is the current group count, so groups are numbered 0,
    // 1, 2 in order of first appearance and index first_row directly.
    auto [g, is_new] =
        index.find_or_add(keys.group_number(r), static_cast<uint32_t>(first_row.size()));
    if (is_new) {
      first_row.push_back(r);
      states.resize(states.size() + m);
    }
    for (size_t a = 0; a < m; ++a) {
      // Taken only after the resize above, which may move the states.
      AggState& s = states[g * m + a];
      if (!inputs[a]) {
        ++s.count;
      } else {
        const core::DictGather& in = *inputs[a];
        agg_state_update(s, aggs[a].function.kind, aggs[a].function.distinct,
                         in.values[in.codes[r]]);
      }
    }
  }

  const EvalEnv eval{&env.graph, env.params};
  std::vector<KeyedRow> keyed;
  keyed.reserve(first_row.size());
  for (size_t g = 0; g < first_row.size(); ++g) {
    std::string key;
    Row row = group_key_row(env, group_by, keys, first_row[g], key);
    for (size_t a = 0; a < m; ++a)
      row_set(row, aggs[a].output_name,
              Slot(DADAVID_TRY(agg_state_finish(states[g * m + a], aggs[a].function, eval))));
    keyed.emplace_back(std::move(key), std::move(row));
  }
  // Groups were built in order of appearance; this puts them in key order, which a LIMIT without
  // ORDER BY then cuts from.
  sort_keyed_rows(keyed);
  RowBatch rows = collect_rows_from_keyed(std::move(keyed));
  return std::optional<ResultRows>(DADAVID_TRY(finish_group_rows(env, q, std::move(rows), items)));
}

Result<ResultRows, std::string> finish_group_rows(const StageEnv& env, const VectorizedQuery& q,
                                                  RowBatch rows,
                                                  const std::vector<ReturnItem>& items) {
  const EvalEnv eval{&env.graph, env.params};
  for (const LogicalPlan::Project* p : q.projects)
    rows = DADAVID_TRY(project_rows(eval, std::move(rows), p->items,
                                    projection_output_names(p->items), p->is_barrier));
  const LimitSpec limit{q.has_limit, q.skip, q.count};
  if (q.order_by) {
    std::optional<uint64_t> k;
    // Skipped rows are dropped only after the final projection, so the sort's bound has to cover
    // them as well as the rows returned.
    if (q.has_limit) k = limit.window();
    rows = DADAVID_TRY(sort_rows(eval, std::move(rows), *q.order_by, k));
  }
  ResultRows out = DADAVID_TRY(project_row_values(eval, items, std::move(rows)));
  if (q.has_limit) {
    // Clamped to the rows there are: SKIP 10 over 4 rows erases all 4. With SKIP 2 LIMIT 3 over 7
    // rows, 5 remain and are cut to 3.
    const size_t drop = std::min<uint64_t>(q.skip, out.size());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(drop));
    if (out.size() > q.count) out.resize(static_cast<size_t>(q.count));
  }
  return out;
}

}  // namespace dadavid::cypher
