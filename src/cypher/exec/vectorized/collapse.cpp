// Per-source counts of the last hop, then grouped sums.
#include "cypher/exec/vectorized/collapse.h"

#include <algorithm>
#include <tuple>

#include "core/algo/expand_counts.h"
#include "core/snapshot/rebuild.h"
#include "cypher/exec/row/agg_state.h"
#include "cypher/exec/row/count_window.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/keyed_rows.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/vectorized/coded_keys.h"
#include "cypher/exec/vectorized/expand_stage.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

// The kernel first brings a stale snapshot up to date, which a few sources
// do not repay.
constexpr size_t kKernelSources = 64;

struct SourceCount {
  uint64_t total = 0;
  uint64_t with_property = 0;
};

// The labels the last stage tests on the terminal, when that is all it does.
std::optional<std::vector<std::string>> terminal_labels_only(const Stage& stage) {
  std::vector<std::string> labels;
  for (const StagePredicate& p : stage) {
    if (!p.is_label) return std::nullopt;
    labels.push_back(*p.label);
  }
  return labels;
}

Result<std::vector<SourceCount>, std::string> kernel_counts(const StageEnv& env,
                                                            const VectorizedQuery& q,
                                                            const std::vector<uint64_t>& sources,
                                                            std::vector<std::string> labels) {
  const HopSpec& hop = q.hops.back();
  core::ExpandCountSpec spec;
  spec.labels = std::move(labels);
  spec.type = *hop.rel_type;
  if (q.counted_key) spec.property_key = *q.counted_key;
  spec.incoming = hop.is_incoming;
  auto r = core::collapse_expand_counts(env.graph, sources, spec);
  if (!r.ok()) return err(core_error_to_string(r.error()));
  std::vector<SourceCount> counts(sources.size());
  for (size_t s = 0; s < sources.size(); ++s) {
    counts[s].total = r.value()[s].first;
    counts[s].with_property = q.counted_key ? r.value()[s].second : r.value()[s].first;
  }
  return counts;
}

Result<std::vector<SourceCount>, std::string> expansion_counts(
    const StageEnv& env, const VectorizedQuery& q, const std::vector<uint64_t>& sources) {
  const HopSpec& hop = q.hops.back();
  std::vector<HopEdge> edges =
      DADAVID_TRY(expand_neighbors_batched(env.graph, sources, *hop.rel_type, hop.is_incoming));
  std::vector<uint64_t> far;
  far.reserve(edges.size());
  for (const HopEdge& e : edges) far.push_back(e.neighbour);
  StageColumns candidates;
  candidates.id_columns.push_back(distinct_ids(far));
  const std::vector<std::string> vars{q.node_vars.back()};
  for (const StagePredicate& p : q.stages.back())
    DADAVID_TRY(filter_stage(env, p, vars, candidates));
  const std::vector<uint64_t>& kept = candidates.id_columns.front();
  std::vector<uint8_t> has_property(kept.size(), 1);
  if (q.counted_key) {
    std::vector<Value> values = DADAVID_TRY(gather_stage_property(env.graph, kept, *q.counted_key));
    for (size_t i = 0; i < kept.size(); ++i) has_property[i] = !values[i].is_null();
  }
  std::vector<SourceCount> counts(sources.size());
  size_t s = 0;
  for (const HopEdge& e : edges) {
    if (sources[s] != e.source)
      s = static_cast<size_t>(std::lower_bound(sources.begin(), sources.end(), e.source) -
                              sources.begin());
    auto at = std::lower_bound(kept.begin(), kept.end(), e.neighbour);
    if (at == kept.end() || *at != e.neighbour) continue;
    ++counts[s].total;
    counts[s].with_property += has_property[static_cast<size_t>(at - kept.begin())];
  }
  return counts;
}

// Descending (true), ascending (false) or unknown, for a first ORDER BY item
// that names the count.
std::optional<bool> count_direction(const VectorizedQuery& q, const std::string& output) {
  if (!q.order_by || q.order_by->empty()) return std::nullopt;
  const SortItem& first = q.order_by->front();
  const auto* named = first.expr->get_if<Expr::Prop>();
  if (!named || !named->key.empty()) return std::nullopt;
  const auto& items = q.projects.front()->items;
  for (const ProjectionItem& item : items) {
    const auto* p = item.expression->get_if<Expr::Prop>();
    if (!p) return std::nullopt;
  }
  if (named->variable == output) return !first.ascending;
  for (const ProjectionItem& item : items) {
    const auto* p = item.expression->get_if<Expr::Prop>();
    if (item.alias && *item.alias == named->variable && p->key.empty() && p->variable == output)
      return !first.ascending;
  }
  return std::nullopt;
}

}  // namespace

bool collapse_is_exact(const VectorizedQuery& q, const StageColumns& stage) {
  const size_t last = q.hops.size() - 1;
  const std::vector<size_t> unique = unique_rel_hops(q, last);
  const std::vector<uint64_t>& sources = stage.id_columns[last];
  for (size_t j : unique) {
    const auto& from = stage.id_columns[j];
    const auto& to = stage.id_columns[j + 1];
    for (size_t r = 0; r < sources.size(); ++r)
      if (sources[r] == from[r] || sources[r] == to[r]) return false;
  }
  return true;
}

PathOutcome collapse_expand_chain(const StageEnv& env, const VectorizedQuery& q,
                                  const StageColumns& stage, const std::vector<ReturnItem>& items) {
  if (q.mode != VectorizedMode::ColumnGrouping)
    return err(std::string("vectorized: collapse on a non-aggregate root"));
  if (q.hops.empty()) return err(std::string("vectorized: collapse with no final hop"));
  if (stage.id_columns.empty())
    return err(std::string("vectorized: collapse with no source column"));
  const std::vector<uint64_t>& last = stage.id_columns.back();
  const std::vector<uint64_t> sources = distinct_ids(last);

  std::vector<SourceCount> counts;
  auto labels = terminal_labels_only(q.stages.back());
  if (labels && (sources.size() > kKernelSources || core::published_snapshot_serves(env.graph))) {
    counts = DADAVID_TRY(kernel_counts(env, q, sources, std::move(*labels)));
  } else {
    counts = DADAVID_TRY(expansion_counts(env, q, sources));
  }

  const auto& group_by = q.aggregate->group_by;
  for (const ProjectionItem& g : group_by) {
    auto read = property_read_of(*g.expression, q.node_vars);
    if (!read) return err(std::string("vectorized: collapse group key not a prop"));
    if (read->first >= stage.id_columns.size())
      return err(std::string("vectorized: collapse group key over the terminal"));
  }
  // Codes that would overflow leave the query to the row pipeline, whose
  // answer it then is, rather than failing it.
  auto coded = DADAVID_TRY(code_group_keys(env, group_by, q.node_vars, stage));
  if (!coded) return std::optional<ResultRows>();
  const CodedKeys& keys = *coded;

  // Groups in first appearance: their first row and their count.
  std::vector<size_t> first_row;
  std::vector<uint64_t> group_counts;
  GroupIndex index(keys.cardinality);
  if (group_by.empty()) {
    first_row.push_back(0);
    group_counts.push_back(0);
  }
  size_t s = 0;
  for (size_t r = 0; r < last.size(); ++r) {
    if (sources[s] != last[r])
      s = static_cast<size_t>(std::lower_bound(sources.begin(), sources.end(), last[r]) -
                              sources.begin());
    // A source with no row past the last hop makes no group; one whose rows
    // all lack the counted property makes a group that counts 0.
    if (counts[s].total == 0) continue;
    const uint64_t c = q.counted_key ? counts[s].with_property : counts[s].total;
    uint32_t g = 0;
    if (!group_by.empty()) {
      bool is_new = false;
      std::tie(g, is_new) =
          index.find_or_add(keys.group_number(r), static_cast<uint32_t>(first_row.size()));
      if (is_new) {
        first_row.push_back(r);
        group_counts.push_back(0);
      }
    }
    group_counts[g] += c;
  }

  const AggregationItem& agg = q.aggregate->aggregations.front();
  std::vector<size_t> kept(first_row.size());
  for (size_t g = 0; g < kept.size(); ++g) kept[g] = g;
  if (auto descending = count_direction(q, agg.output_name); descending && q.has_limit) {
    const uint64_t w = q.count > UINT64_MAX - q.skip ? UINT64_MAX : q.skip + q.count;
    if (auto top = top_k_by_count(group_counts, CountWindow{w, *descending})) kept = *top;
  }

  const EvalEnv eval{&env.graph, env.params};
  std::vector<KeyedRow> keyed;
  keyed.reserve(kept.size());
  for (size_t g : kept) {
    std::string key;
    Row row = group_key_row(env, group_by, keys, first_row[g], key);
    AggState state;
    state.count = group_counts[g];
    row_set(row, agg.output_name, Slot(DADAVID_TRY(agg_state_finish(state, agg.function, eval))));
    keyed.emplace_back(std::move(key), std::move(row));
  }
  sort_keyed_rows(keyed);
  return std::optional<ResultRows>(
      DADAVID_TRY(finish_group_rows(env, q, collect_rows_from_keyed(std::move(keyed)), items)));
}

}  // namespace dadavid::cypher
