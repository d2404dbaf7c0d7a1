// Count rows, vertex filters and the split two-hop count.
#include "cypher/exec/row/count_support.h"

#include <algorithm>
#include <iterator>

#include "core/graphblas/thread_count.h"
#include "core/index/lookups.h"
#include "core/store/catalog.h"
#include "cypher/eval/messages.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/index_values.h"
#include "cypher/exec/row/leaf.h"
#include "cypher/plan/logical/type_alternatives.h"
#include "cypher/value/compare.h"

namespace dadavid::cypher {
namespace {

// Supplies the counting leaves with type filters, vertex filters, the result row and the threaded
// two-hop count. A vertex predicate is evaluated to a value, turned into an index key and looked
// up; the stored value of each candidate is then compared again, and the survivors become a sorted
// list that `vertex_filter_set` intersects with those of the other predicates. Store errors turn
// into text through `core_text` on the way out. For the path count, `path_count_workers` proposes
// a thread count and `count_two_hop_paths` cuts the snapshot's rows into contiguous chunks.
bool passes(VertexCmp cmp, const Value& stored, const Value& sought) {
  if (cmp == VertexCmp::Eq) return index_value_equals(stored, sought);
  const Ordering o = index_value_compare(stored, sought);
  switch (cmp) {
    case VertexCmp::Lt:
      return o == Ordering::Less;
    case VertexCmp::Le:
      return o == Ordering::Less || o == Ordering::Equal;
    case VertexCmp::Gt:
      return o == Ordering::Greater;
    case VertexCmp::Ge:
      return o == Ordering::Greater || o == Ordering::Equal;
    case VertexCmp::Eq:
      break;
  }
  return false;
}

// Each inequality is a range open on one side, and the flag after a bound says whether the bound
// itself belongs to it. `p >= 5` passes 5 with true as the lower bound and no upper one; `p < 5`
// passes 5 with false as the upper bound.
core::CoreResult<std::vector<uint64_t>> index_candidates(const core::GraphStorage& s,
                                                         const std::string& label,
                                                         const VertexPred& pred,
                                                         const IndexScalar& key) {
  switch (pred.cmp) {
    case VertexCmp::Eq:
      return core::index_lookup_eq(s, label, pred.property, key);
    case VertexCmp::Lt:
    case VertexCmp::Le:
      return core::index_lookup_range(s, label, pred.property, std::nullopt, false, key,
                                      pred.cmp == VertexCmp::Le);
    case VertexCmp::Gt:
    case VertexCmp::Ge:
      return core::index_lookup_range(s, label, pred.property, key, pred.cmp == VertexCmp::Ge,
                                      std::nullopt, false);
  }
  return std::vector<uint64_t>{};
}

}  // namespace

// There are three outcomes: no name gives the default filter, at least one known type gives an
// active filter, and no known type gives none, which callers must take as no match and not as no
// filter. For "A|B" with only B in the catalog, B's id becomes the first id and `more` stays
// empty.
Result<std::optional<core::TypeFilter>, std::string> type_filter_of(const core::GraphReadTxn& txn,
                                                                    const OptionalText& name) {
  if (!name) return std::optional<core::TypeFilter>(core::TypeFilter{});
  // Each alternative counts; one the catalog lacks matches nothing, and
  // when none is known the hop matches nothing at all.
  std::optional<core::TypeFilter> filter;
  for (const std::string& type : type_alternatives(*name)) {
    auto id = DADAVID_TRY(core_text(core::get_type_id(txn.storage(), txn.txn, type)));
    if (!id) continue;
    if (!filter)
      filter = core::TypeFilter{true, *id, {}};
    else
      filter->more.push_back(*id);
  }
  return filter;
}

RowBatch count_row(std::string_view output, uint64_t count, const PullContext& ctx) {
  RowBatch rows;
  rows.push_back(new_row(ctx.schema));
  row_set(rows.back(), output, Slot(Value(count)));
  return rows;
}

Result<NodeIdList, std::string> path_count_vertex_filter(const PullContext& ctx,
                                                         const std::string& label,
                                                         const VertexPred& pred) {
  Value sought = DADAVID_TRY(eval_leaf_expr(*pred.value, ctx));
  // Null is settled before the key conversion, so it yields an empty list whatever the conversion
  // would make of it.
  if (sought.is_null()) return NodeIdList{};
  std::optional<IndexScalar> key = index_scalar_of_value(sought);
  if (!key)
    return err(msg::with_json("unsupported property value type for path-count filter: ", sought));
  const std::vector<uint64_t> ids =
      DADAVID_TRY(core_text(index_candidates(ctx.graph.store(), label, pred, *key)));
  const std::vector<Candidate> candidates =
      DADAVID_TRY(fetch_candidate_values(ctx.graph, ids, pred.property));
  NodeIdList kept;
  for (const Candidate& c : candidates)
    if (passes(pred.cmp, c.value, sought)) kept.push_back(c.id);
  // `set_intersection` in `vertex_filter_set` needs ascending input, and `unique` removes only
  // neighbouring repeats, so the sort has to come first.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

// Without predicates the result is empty, just as when no node matches, so a caller has to tell an
// unfiltered position apart itself.
Result<NodeIdList, std::string> vertex_filter_set(const PullContext& ctx, const std::string& label,
                                                  const std::vector<VertexPred>& preds) {
  NodeIdList acc;
  for (size_t i = 0; i < preds.size(); ++i) {
    NodeIdList next = DADAVID_TRY(path_count_vertex_filter(ctx, label, preds[i]));
    // The first set is taken whole; intersecting it with the initial empty list would leave
    // nothing.
    if (i == 0) {
      acc = std::move(next);
      continue;
    }
    NodeIdList both;
    std::set_intersection(acc.begin(), acc.end(), next.begin(), next.end(),
                          std::back_inserter(both));
    acc = std::move(both);
  }
  return acc;
}

size_t path_count_workers(const core::CsrSnapshot& snap, uint32_t thread_setting) {
  const uint64_t rows = snap.node_count();
  const uint64_t relationships = snap.entry_count();
  // The test comes before the addition because a wrapped sum could make a huge snapshot look small
  // enough for one thread.
  const uint64_t size = rows > UINT64_MAX - relationships ? UINT64_MAX : rows + relationships;
  if (size <= kSerialPathCountLimit) return 1;
  const uint64_t threads = core::resolve_thread_count(static_cast<int32_t>(thread_setting));
  // With 8 threads and a million rows this gives 4; with 3 rows and very many relationships it
  // gives 3.
  return static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>({threads, 4, rows})));
}

Result<uint64_t, std::string> count_two_hop_paths(const core::PathCountSpec& spec, size_t workers) {
  const size_t rows = spec.snapshot->node_count();
  workers = std::min(workers, rows);
  // Zero rows clamp `workers` to 0 and leave here as well, which keeps the division below from
  // dividing by zero.
  if (workers < 2) return core::count_paths_in_rows(spec, 0, rows);
  // Rounded up so that the chunks reach the last row.
  const size_t chunk = (rows + workers - 1) / workers;
  // Only as many workers as there are chunks: with 5 rows and 4 workers the
  // chunks of 2 rows are [0, 2), [2, 4) and [4, 5), and a fourth would start
  // past the end.
  workers = (rows + chunk - 1) / chunk;
  return core_text(core::count_paths_parallel(workers, chunk, rows, spec));
}

}  // namespace dadavid::cypher
