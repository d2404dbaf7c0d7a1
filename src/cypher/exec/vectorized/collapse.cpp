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
#include "cypher/exec/vectorized/terminal_candidates.h"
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

Result<std::vector<SourceCount>, std::string> kernel_counts(
    const StageEnv& env, const VectorizedQuery& q, const std::vector<uint64_t>& sources,
    std::vector<std::string> labels, std::optional<std::vector<uint64_t>> far_ids) {
  const HopSpec& hop = q.hops.back();
  core::ExpandCountSpec spec;
  spec.labels = std::move(labels);
  spec.far_ids = std::move(far_ids);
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

// The counting kernel when it applies: one type (it looks a type text up as
// one name), a snapshot current or worth bringing up to date, and terminal
// predicates it can take (labels, plus candidates for the rest); else the
// expansion.
Result<std::vector<SourceCount>, std::string> source_counts(const StageEnv& env,
                                                            const VectorizedQuery& q,
                                                            const std::vector<uint64_t>& sources) {
  const HopSpec& hop = q.hops.back();
  const bool alternatives = *hop.rel_type && (*hop.rel_type)->find('|') != std::string::npos;
  if (alternatives ||
      (sources.size() <= kKernelSources && !core::published_snapshot_serves(env.graph)))
    return expansion_counts(env, q, sources);
  auto split = split_stage_predicates(&q.stages.back(), q.node_vars.back());
  if (!split) return expansion_counts(env, q, sources);
  if (split->others.empty()) return kernel_counts(env, q, sources, std::move(split->labels), {});
  // A failed candidate scan is no answer: the expansion reads what it needs.
  auto candidates = terminal_candidates(env, split->others, q.node_vars.back(), split->labels,
                                        sources, hop.is_incoming);
  if (!candidates.ok() || !candidates.value()) return expansion_counts(env, q, sources);
  std::vector<std::string> rest(split->labels.begin() + 1, split->labels.end());
  return kernel_counts(env, q, sources, std::move(rest), std::move(*candidates.value()));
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
  const bool last_incoming = q.hops[last].is_incoming;
  const std::vector<uint64_t>& sources = stage.id_columns[last];
  for (size_t j : unique_rel_hops(q, last)) {
    // Hop j's relationship as stored: it starts at the node the hop came
    // from when the hop went out, else at the node it reached.
    const bool out = !q.hops[j].is_incoming;
    const auto& start = stage.id_columns[out ? j : j + 1];
    const auto& end = stage.id_columns[out ? j + 1 : j];
    // The last hop takes the relationships that start at its source (or end
    // there, incoming); only such a one can be hop j's.
    const auto& at_source = last_incoming ? end : start;
    for (size_t r = 0; r < sources.size(); ++r)
      if (sources[r] == at_source[r]) return false;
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

  const std::vector<SourceCount> counts = DADAVID_TRY(source_counts(env, q, sources));

  const auto& group_by = q.aggregate->group_by;
  for (const ProjectionItem& g : group_by) {
    auto read = property_read_of(*g.expression, q.node_vars);
    if (!read) return err(std::string("vectorized: collapse group key not a prop"));
    if (read->first >= stage.id_columns.size())
      return err(std::string("vectorized: collapse group key over the terminal"));
  }
  auto coded = DADAVID_TRY(code_group_keys(env, group_by, q.node_vars, stage));
  if (!coded) return err(std::string("vectorized: collapse group cardinality overflow"));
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
