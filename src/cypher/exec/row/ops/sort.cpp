// The Sort operator: on the first pull it feeds every input batch to the
// row sorter and then hands the sorted rows out. Under a Limit the sorter is
// bounded, so ORDER BY ... LIMIT k holds about 2k rows, not the input.
//
// Under a Limit over a procedure's rows (directly, or through a projection
// of bare variables) whose sort keys are output variables, the k rows the
// limit can pass on are chosen first from the cells, with a heap and the
// sorter's own order (ties by row position); the call then answers only
// those, in their order, and the sorter orders them as it would have among
// all rows.
#include <algorithm>
#include <cstdint>

#include "cypher/exec/row/call_rows.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/sort_rows.h"
#include "cypher/validate/names.h"
#include "cypher/value/total_order.h"

namespace dadavid::cypher {
namespace {

// The call's cell for each sort key, read through the projection's items
// when there is one; none when some key or item is not a bare variable.
std::optional<std::vector<size_t>> key_columns(const std::vector<SortItem>& items,
                                               const ProjectState* project, const CallRows& call) {
  if (project)
    for (const ProjectionItem& item : project->items)
      if (!bare_variable_name(*item.expression)) return std::nullopt;
  std::vector<size_t> columns;
  for (const SortItem& item : items) {
    const std::string* name = bare_variable_name(*item.expr);
    if (!name) return std::nullopt;
    if (project) {
      size_t j = project->names.size();
      while (j > 0 && project->names[j - 1] != *name) --j;
      if (j == 0) return std::nullopt;
      name = bare_variable_name(*project->items[j - 1].expression);
    }
    const auto column = call.column(*name);
    if (!column) return std::nullopt;
    columns.push_back(*column);
  }
  return columns;
}

void preselect_call_rows(SortState& s) {
  if (!s.limit || s.items.empty()) return;
  OperatorState* below = s.input.get();
  const ProjectState* project = below->get_if<ProjectState>();
  if (project) below = project->input.get();
  const auto call = call_rows_alone(*below);
  if (!call) return;
  const std::vector<ValueRow>& rows = call->rows();
  if (*s.limit >= rows.size()) return;
  const auto columns = key_columns(s.items, project, *call);
  if (!columns) return;
  auto before = [&](size_t a, size_t b) {
    for (size_t t = 0; t < columns->size(); ++t) {
      const size_t c = (*columns)[t];
      const Ordering o = compare_order_key(rows[a][c], rows[b][c], s.items[t].ascending);
      if (o != Ordering::Equal) return o == Ordering::Less;
    }
    return a < b;
  };
  // A heap of the k best rows so far, the last of them on top.
  const size_t k = static_cast<size_t>(*s.limit);
  std::vector<size_t> best;
  best.reserve(k);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (best.size() < k) {
      best.push_back(r);
      std::push_heap(best.begin(), best.end(), before);
    } else if (k > 0 && before(r, best.front())) {
      std::pop_heap(best.begin(), best.end(), before);
      best.back() = r;
      std::push_heap(best.begin(), best.end(), before);
    }
  }
  std::sort(best.begin(), best.end());
  std::vector<ValueRow> kept;
  kept.reserve(best.size());
  for (size_t r : best) kept.push_back(rows[r]);
  call->replace_rows(std::move(kept));
}

}  // namespace

BatchResult pull_sort(SortState& s, const PullContext& ctx) {
  if (!s.pending_rows) {
    preselect_call_rows(s);
    RowSorter sorter(s.items, s.limit);
    for (;;) {
      RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
      if (batch.empty()) break;
      DADAVID_TRY(sorter.add(ctx.env, std::move(batch)));
    }
    s.pending_rows.emplace();
    s.pending_rows->append(sorter.finish());
  }
  return drain_pending(s.pending_rows);
}

}  // namespace dadavid::cypher
