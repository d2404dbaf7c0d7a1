// The dispatch of a pull to the operator of the state's kind.
#include "cypher/exec/row/next_batch.h"

#include "base/cancel.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

// Counts the pull and checks for cancellation, then hands the state to the pull function of its
// kind. An operator that pulls its input through this same function, as aggregate does, repeats
// both steps for the child, so even a one-shot state that drains its whole input on one pull can
// be cancelled between input batches.
BatchResult next_batch(OperatorState& state, const PullContext& ctx) {
  // Counted ahead of the cancellation check, so a pull that ends cancelled is in the total too.
  ++state.pulls;
  // Every pull is a batch boundary: a cancelled statement ends here.
  DADAVID_TRY(check_cancelled());
  // The lambda is instantiated once per state type and keeps just that type's branch. A type added
  // to OperatorState::Node needs a branch here as well, or its instantiation has no result to
  // return.
  return std::visit(
      [&](auto& s) -> BatchResult {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, LabelScanState>) return pull_label_scan(s, ctx);
        if constexpr (std::is_same_v<S, LeafState>) return pull_leaf(s, ctx);
        if constexpr (std::is_same_v<S, ProjectState>) return pull_project(s, ctx);
        if constexpr (std::is_same_v<S, FilterState>) return pull_filter(s, ctx);
        if constexpr (std::is_same_v<S, ExpandState>) return pull_expand(s, ctx);
        if constexpr (std::is_same_v<S, HashJoinState>) return pull_hash_join(s, ctx);
        if constexpr (std::is_same_v<S, MultiwayJoinState>) return pull_multiway_join(s, ctx);
        if constexpr (std::is_same_v<S, ExpandIntersectState>) return pull_expand_intersect(s, ctx);
        if constexpr (std::is_same_v<S, ExpandChainState>) return pull_expand_chain(s, ctx);
        if constexpr (std::is_same_v<S, ExpandFilterState>) return pull_expand_filter(s, ctx);
        if constexpr (std::is_same_v<S, SortState>) return pull_sort(s, ctx);
        if constexpr (std::is_same_v<S, DistinctState>) return pull_distinct(s, ctx);
        if constexpr (std::is_same_v<S, AggregateState>) return pull_aggregate(s, ctx);
        if constexpr (std::is_same_v<S, OptionalMatchState>) return pull_optional_match(s, ctx);
        if constexpr (std::is_same_v<S, UnwindState>) return pull_unwind(s, ctx);
        if constexpr (std::is_same_v<S, CorrelatedIndexSeekState>)
          return pull_correlated_index_seek(s, ctx);
        if constexpr (std::is_same_v<S, ProcedureCallState>) return pull_procedure_call(s, ctx);
        if constexpr (std::is_same_v<S, LimitState>) return pull_limit(s, ctx);
        if constexpr (std::is_same_v<S, WritePartState>) return pull_write_part(s, ctx);
        if constexpr (std::is_same_v<S, RestrictState>) return pull_restrict(s, ctx);
      },
      state.node);
}

Result<void, std::string> pull_to_end(OperatorState& state, const PullContext& ctx, RowBatch& out) {
  for (;;) {
    // Only an empty batch ends the loop, not a short one: 300 rows handed out as 256 and 44 take a
    // third pull.
    RowBatch batch = DADAVID_TRY(next_batch(state, ctx));
    if (batch.empty()) return {};
    if (out.empty()) {
      // With nothing gathered yet, the batch's storage is taken over whole instead of moving its
      // rows one by one.
      out = std::move(batch);
    } else {
      out.insert(out.end(), std::make_move_iterator(batch.begin()),
                 std::make_move_iterator(batch.end()));
    }
  }
}

}  // namespace dadavid::cypher
