// UNWIND: one row per list element (none for an empty list or null, one for
// any other value), each a copy of its input row with the variable bound.
#include "cypher/eval/eval_expr.h"
#include "cypher/eval/functions/registry.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

// Takes the next input row and what it unwinds to; false when that row
// yields nothing (null, an empty list), so the caller moves on.
Result<bool, std::string> start_row(UnwindState& s, const PullContext& ctx, Row row) {
  s.next = 0;
  if (s.over_range) {
    auto range = DADAVID_TRY(eval_range_call_row(ctx.env, row, *s.expr));
    if (!range || range->count == 0) return false;
    s.range = *range;
    s.count = range->count;
    s.row = std::move(row);
    return true;
  }
  Value v = DADAVID_TRY(eval_expr_row(ctx.env, row, *s.expr));
  if (v.is_null()) return false;
  if (v.is_array()) {
    s.count = v.as_array().size();
    if (s.count == 0) return false;
  } else {
    s.count = 1;
  }
  s.list = std::move(v);
  s.row = std::move(row);
  return true;
}

// The element `i` of the current row's list (a value that is no list
// unwinds to itself).
Value element(const UnwindState& s, uint64_t i) {
  if (s.over_range) return Value(s.range.at(i));
  if (!s.list.is_array()) return s.list;
  return s.list.as_array()[i];
}

}  // namespace

BatchResult pull_unwind(UnwindState& s, const PullContext& ctx) {
  NameSlot variable(s.variable);
  RowBatch out;
  while (out.size() < kBatchRows) {
    if (!s.row) {
      if (s.next_input == s.inputs.size()) {
        // Rows already made go out first: the input's pull may take long.
        if (!out.empty()) break;
        s.inputs = DADAVID_TRY(next_batch(*s.input, ctx));
        s.next_input = 0;
        if (s.inputs.empty()) break;
      }
      if (!DADAVID_TRY(start_row(s, ctx, std::move(s.inputs[s.next_input++])))) continue;
    }
    while (s.next < s.count && out.size() < kBatchRows) {
      const uint64_t i = s.next++;
      // The last element takes the input row itself.
      Row row = s.next < s.count ? clone_row(*s.row) : std::move(*s.row);
      variable.set(row, bound_slot(element(s, i)));
      out.push_back(std::move(row));
    }
    if (s.next == s.count) {
      s.row.reset();
      s.list = Value();
    }
  }
  return out;
}

}  // namespace dadavid::cypher
