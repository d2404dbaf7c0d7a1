// The column grouping path: group numbers from the keys' dictionary codes,
// aggregate states per group, one Row per group.
#include <algorithm>
#include <unordered_map>

#include "cypher/exec/row/agg_state.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/row/sort_rows.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/exec/vectorized/result_paths.h"
#include "cypher/exec/vectorized/top_k.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

// Group numbers up to this many are found through a dense table.
constexpr uint64_t kDenseGroups = uint64_t{1} << 20;

// The mixed-radix strides of the keys; none when the product of the key
// cardinalities does not fit in 64 bits.
std::optional<std::vector<uint64_t>> key_strides(const std::vector<DictColumn>& keys,
                                                 uint64_t& total) {
  std::vector<uint64_t> strides(keys.size());
  total = 1;
  for (size_t i = keys.size(); i-- > 0;) {
    strides[i] = total;
    const uint64_t card = std::max<uint64_t>(keys[i].dictionary.size(), 1);
    if (total > UINT64_MAX / card) return std::nullopt;
    total *= card;
  }
  return strides;
}

// Finds a group by its number: a dense table while the numbers are few,
// else a hash map.
class GroupIndex {
 public:
  explicit GroupIndex(uint64_t total) {
    if (total <= kDenseGroups) dense_.assign(static_cast<size_t>(total), kNone);
  }
  // The group's position and whether it is new.
  std::pair<uint32_t, bool> find_or_add(uint64_t number, uint32_t next) {
    if (!dense_.empty()) {
      uint32_t& slot = dense_[static_cast<size_t>(number)];
      if (slot != kNone) return {slot, false};
      slot = next;
      return {next, true};
    }
    auto [it, inserted] = sparse_.try_emplace(number, next);
    return {it->second, inserted};
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> dense_;
  std::unordered_map<uint64_t, uint32_t> sparse_;
};

bool counts_rows(const AggregationItem& a) {
  if (a.argument->kind() == ExprKind::CountStar) return true;
  const auto* p = a.argument->get_if<Expr::Prop>();
  return p && p->key.empty();  // count(v) of a bound node: every row
}

}  // namespace

void append_group_key_part(std::string& key, size_t index, const Value& v) {
  if (index) key.push_back('\0');
  append_number_key(key, v);
}

PathOutcome column_grouping(const StageEnv& env, const VectorizedQuery& q,
                            const StageColumns& stage, const std::vector<ReturnItem>& items) {
  const auto& group_by = q.aggregate->group_by;
  const auto& aggs = q.aggregate->aggregations;
  const size_t n = stage.rows();

  std::vector<DictColumn> keys;
  keys.reserve(group_by.size());
  for (const ProjectionItem& g : group_by) {
    auto [column, key] = *property_read_of(*g.expression, q.node_vars);
    core::DictGather d =
        DADAVID_TRY(gather_stage_property_dict(env.graph, stage.id_columns[column], *key));
    keys.push_back(DictColumn{std::move(d.codes), std::move(d.values)});
  }
  // Numerically equal values share a group, which shows its first row's
  // own value (2 or 2.0, whichever came first).
  const std::vector<DictColumn> shown = keys;
  keys = dictionary_encode_values(std::move(keys));
  uint64_t total = 0;
  auto strides = key_strides(keys, total);
  if (!strides) return std::optional<ResultRows>();

  // Aggregate inputs dictionary-encoded too: a row passes its value's
  // shared copy, and no value is made per row.
  std::vector<std::optional<core::DictGather>> inputs(aggs.size());
  for (size_t a = 0; a < aggs.size(); ++a) {
    if (counts_rows(aggs[a])) continue;
    auto [column, key] = *property_read_of(*aggs[a].argument, q.node_vars);
    inputs[a] = DADAVID_TRY(gather_stage_property_dict(env.graph, stage.id_columns[column], *key));
  }

  // Group g: its first row in `first_row`, its states at g * m.
  const size_t m = aggs.size();
  std::vector<size_t> first_row;
  std::vector<AggState> states;
  GroupIndex index(total);
  if (keys.empty()) {  // one group, there even over no rows
    index.find_or_add(0, 0);
    first_row.push_back(0);
    states.resize(m);
  }
  for (size_t r = 0; r < n; ++r) {
    uint64_t number = 0;
    for (size_t k = 0; k < keys.size(); ++k) number += keys[k].codes[r] * (*strides)[k];
    auto [g, is_new] = index.find_or_add(number, static_cast<uint32_t>(first_row.size()));
    if (is_new) {
      first_row.push_back(r);
      states.resize(states.size() + m);
    }
    for (size_t a = 0; a < m; ++a) {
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
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(first_row.size());
  for (size_t g = 0; g < first_row.size(); ++g) {
    std::string key;
    for (size_t k = 0; k < keys.size(); ++k)
      append_group_key_part(key, k, shown[k].dictionary[shown[k].codes[first_row[g]]]);
    order.emplace_back(std::move(key), g);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  RowBatch rows;
  rows.reserve(order.size());
  for (const auto& [key, g] : order) {
    Row row = new_row(env.schema);
    for (size_t k = 0; k < keys.size(); ++k)
      row_set(row, projection_column_name(*group_by[k].expression, group_by[k].alias),
              Slot(shown[k].dictionary[shown[k].codes[first_row[g]]]));
    for (size_t a = 0; a < m; ++a)
      row_set(row, aggs[a].output_name,
              Slot(DADAVID_TRY(agg_state_finish(states[g * m + a], aggs[a].function, eval))));
    rows.push_back(std::move(row));
  }
  return std::optional<ResultRows>(DADAVID_TRY(finish_group_rows(env, q, std::move(rows), items)));
}

Result<ResultRows, std::string> finish_group_rows(const StageEnv& env, const VectorizedQuery& q,
                                                  RowBatch rows,
                                                  const std::vector<ReturnItem>& items) {
  const EvalEnv eval{&env.graph, env.params};
  for (const LogicalPlan::Project* p : q.projects)
    rows = DADAVID_TRY(
        project_rows(eval, std::move(rows), p->items, projection_output_names(p->items),
                     p->is_barrier));
  const LimitSpec limit{q.has_limit, q.skip, q.count};
  if (q.order_by) {
    std::optional<uint64_t> k;
    if (q.has_limit) k = limit.window();
    rows = DADAVID_TRY(sort_rows(eval, std::move(rows), *q.order_by, k));
  }
  ResultRows out = DADAVID_TRY(project_row_values(eval, items, std::move(rows)));
  if (q.has_limit) {
    const size_t drop = std::min<uint64_t>(q.skip, out.size());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(drop));
    if (out.size() > q.count) out.resize(static_cast<size_t>(q.count));
  }
  return out;
}

}  // namespace dadavid::cypher
