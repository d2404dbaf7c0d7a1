// The plain projection path: duplicates dropped (DISTINCT with LIMIT), order
// and window by row indices, then gather each projected (variable, key) once
// over the kept rows.
#include <string>
#include <unordered_set>
#include <utility>

#include "cypher/eval/display.h"
#include "cypher/exec/vectorized/coded_keys.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/exec/vectorized/result_paths.h"
#include "cypher/exec/vectorized/top_k.h"

namespace dadavid::cypher {
namespace {

// The distinct (column, key) reads of the items, and for each item its read.
struct ProjectedReads {
  std::vector<std::pair<size_t, const std::string*>> reads;
  std::vector<size_t> read_of_item;
  std::vector<size_t> uses;  // items per read
};

ProjectedReads projected_reads(const VectorizedQuery& q) {
  ProjectedReads out;
  for (const ProjectionItem& item : q.projects.front()->items) {
    auto read = *property_read_of(*item.expression, q.node_vars);
    size_t r = 0;
    while (r < out.reads.size() &&
           !(out.reads[r].first == read.first && *out.reads[r].second == *read.second))
      ++r;
    if (r == out.reads.size()) {
      out.reads.push_back(read);
      out.uses.push_back(0);
    }
    ++out.uses[r];
    out.read_of_item.push_back(r);
  }
  return out;
}

Result<void, std::string> order_rows(const StageEnv& env, const VectorizedQuery& q,
                                     StageColumns& stage) {
  VectorizedSortContext keys;
  for (const SortKey& k : q.sort_keys) {
    std::vector<Value> column =
        DADAVID_TRY(gather_stage_property(env.graph, stage.id_columns[k.column], *k.key));
    keys.keys.push_back(VectorizedSortKey{k.ascending, std::move(column)});
  }
  const LimitSpec limit{q.has_limit, q.skip, q.count};
  take_rows_by_index(stage.id_columns, top_k_indices(keys, stage.rows(), limit));
  return {};
}

// DISTINCT before the window: the first row, in column order, of each
// combination of the key items' values (numerically equal values, 2 and
// 2.0, are one value, as the row pipeline's key texts make them).
Result<void, std::string> keep_distinct_rows(const StageEnv& env, const VectorizedQuery& q,
                                             StageColumns& stage) {
  const auto& items = q.projects.front()->items;
  std::vector<ColumnRead> reads;
  reads.reserve(q.distinct_items.size());
  for (size_t i : q.distinct_items)
    reads.push_back(*property_read_of(*items[i].expression, q.node_vars));
  const CodedKeys keys = DADAVID_TRY(code_key_columns(env, reads, stage));
  const size_t n = stage.rows();
  std::vector<size_t> kept;
  if (keys.fits) {
    GroupIndex index(keys.cardinality);
    for (size_t r = 0; r < n; ++r)
      if (index.find_or_add(keys.group_number(r), static_cast<uint32_t>(kept.size())).second)
        kept.push_back(r);
  } else {
    // Too many combinations for group numbers: the codes' bytes are the key.
    std::unordered_set<std::string> seen;
    std::string key;
    for (size_t r = 0; r < n; ++r) {
      key.clear();
      for (const DictColumn& c : keys.codes)
        key.append(reinterpret_cast<const char*>(&c.codes[r]), sizeof(uint32_t));
      if (seen.insert(key).second) kept.push_back(r);
    }
  }
  if (kept.size() < n) take_rows_by_index(stage.id_columns, kept);
  return {};
}

// A property's value as a result column shows it.
Value result_value(const core::GraphHandle& graph, Value v) {
  if (!v.is_array() && !v.is_object()) return v;
  return display_value(graph.store(), v);
}

}  // namespace

PathOutcome plain_projection(const StageEnv& env, const VectorizedQuery& q, StageColumns& stage) {
  if (q.distinct_before_limit) DADAVID_TRY(keep_distinct_rows(env, q, stage));
  if (q.order_by) DADAVID_TRY(order_rows(env, q, stage));
  const size_t n = stage.rows();
  const ProjectedReads p = projected_reads(q);
  std::vector<std::vector<Value>> gathered;
  gathered.reserve(p.reads.size());
  for (const auto& [column, key] : p.reads)
    gathered.push_back(
        DADAVID_TRY(gather_stage_property(env.graph, stage.id_columns[column], *key)));
  ResultRows rows(n);
  const size_t width = p.read_of_item.size();
  for (size_t r = 0; r < n; ++r) {
    std::vector<Value>& row = rows[r];
    row.reserve(width);
    for (size_t i = 0; i < width; ++i) {
      const size_t read = p.read_of_item[i];
      Value& v = gathered[read][r];
      row.push_back(result_value(env.graph, p.uses[read] == 1 ? std::move(v) : Value(v)));
    }
  }
  return std::optional<ResultRows>(std::move(rows));
}

}  // namespace dadavid::cypher
