// The operator bodies `next_batch` dispatches to, one per state kind, each
// defined in the file of the same name in this folder. Every pull follows
// the protocol of next_batch.h and pulls its input with `next_batch`.
//
// An operator plugs in with three pieces: its state struct
// (operator_state.h), its lowering rule (lower.cpp) and its pull function
// here. A leaf kind plugs into `eval_leaf` (leaf.h) instead.
#pragma once

#include "cypher/exec/row/operator_state.h"
#include "cypher/exec/row/pull_context.h"

namespace dadavid::cypher {

BatchResult pull_label_scan(LabelScanState& s, const PullContext& ctx);
BatchResult pull_leaf(LeafState& s, const PullContext& ctx);
BatchResult pull_project(ProjectState& s, const PullContext& ctx);
BatchResult pull_filter(FilterState& s, const PullContext& ctx);
BatchResult pull_expand(ExpandState& s, const PullContext& ctx);
BatchResult pull_hash_join(HashJoinState& s, const PullContext& ctx);
BatchResult pull_multiway_join(MultiwayJoinState& s, const PullContext& ctx);
BatchResult pull_expand_intersect(ExpandIntersectState& s, const PullContext& ctx);
BatchResult pull_expand_chain(ExpandChainState& s, const PullContext& ctx);
BatchResult pull_expand_filter(ExpandFilterState& s, const PullContext& ctx);
BatchResult pull_sort(SortState& s, const PullContext& ctx);
BatchResult pull_distinct(DistinctState& s, const PullContext& ctx);
BatchResult pull_aggregate(AggregateState& s, const PullContext& ctx);
BatchResult pull_optional_match(OptionalMatchState& s, const PullContext& ctx);
BatchResult pull_unwind(UnwindState& s, const PullContext& ctx);
BatchResult pull_correlated_index_seek(CorrelatedIndexSeekState& s, const PullContext& ctx);
BatchResult pull_procedure_call(ProcedureCallState& s, const PullContext& ctx);
BatchResult pull_limit(LimitState& s, const PullContext& ctx);
BatchResult pull_write_part(WritePartState& s, const PullContext& ctx);
BatchResult pull_restrict(RestrictState& s, const PullContext& ctx);

// The answer of an operator that is not built yet.
inline BatchResult not_implemented_yet(std::string_view op) {
  std::string text = "execution error: the ";
  text += op;
  text += " operator is not implemented yet";
  return err(std::move(text));
}

// Helpers of the buffering and one-shot operators.

// The next batch of a one-shot state's rows (empty once drained).
inline RowBatch drain_pending(PendingRows& pending) {
  return pending ? pending->take() : RowBatch{};
}

}  // namespace dadavid::cypher
