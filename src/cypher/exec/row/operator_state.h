// The executable form of a read plan: a tree of operator states, one per plan
// operator except where lowering fuses several (lower.h). Each state owns its
// copies of the plan data it reads, its child state and its buffers; no state
// points into the plan it was lowered from, so the plan may be released as
// soon as lowering returns.
//
// A tree is made by one `lower_plan` call, pulled with `next_batch` until an
// empty batch or an error, and released whole. States are never reset: a
// second run of a plan lowers a fresh tree.
//
// Not here: lowering (lower.h), the pull protocol (next_batch.h), the
// operators' bodies (ops/).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "cypher/eval/functions/int_range.h"
#include "cypher/exec/row/expand/expand_cursor.h"
#include "cypher/exec/row/row_queue.h"
#include "cypher/exec/row/scan_restrictions.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_items.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct OperatorState;
using StatePtr = std::unique_ptr<OperatorState>;

// Rows handed out by a one-shot state: absent until its first pull computes
// them.
using PendingRows = std::optional<RowQueue>;

struct LabelScanState {
  std::string variable;
  OptionalText label;  // absent: every node
  std::optional<NodeIdSet> restriction;
  std::optional<std::vector<uint64_t>> pending_ids;
  size_t next_id = 0;  // read position in pending_ids
};

// SingleRow, the seeks and the counting and vector leaves: the plan node is
// evaluated whole on the first pull. A state made with `make_row_source`
// starts with its rows and never evaluates its plan.
struct LeafState {
  PlanPtr plan;
  PendingRows pending_rows;
  // A leaf binding one node per row keeps its nodes instead of rows.
  std::optional<std::vector<uint64_t>> pending_ids;
  size_t next_id = 0;  // read position in pending_ids
};

struct ProjectState {
  std::vector<ProjectionItem> items;
  StatePtr input;
  bool is_barrier = false;
  std::vector<std::string> names;  // each item's output name
};

struct FilterState {
  FilterExpr expression;
  StatePtr input;
  // `expression` as a where clause, made on the first pull and kept, so the
  // evaluator's per-call-site caches live as long as the state.
  std::optional<WhereClause> where;
};

// One Expand of any kind. Instead of queueing the whole output of an input
// batch, the state keeps the batch and its adjacency in `cursor` and makes
// at most 256 output rows per pull, in the same order: a hub of high degree
// or a variable-length walk over a dense graph never holds more than one
// batch of output rows.
struct ExpandState {
  ExpandHop hop;
  StatePtr input;
  std::optional<ExpandCursor> cursor;  // the input batch being expanded
};

// The probe side of a hash join once it runs: keys, table, the lowered
// probe state and the probe batch being joined (the join makes at most 256
// rows per pull from it, so one probe row matching many build rows never
// fills a queue). Defined by the join operator.
struct HashJoinProbe {
  virtual ~HashJoinProbe() = default;
};

// The two sides point into the plan being run, which outlives every state
// lowered from it: a copy per join would copy a chain of n joins n times
// over, which for a few thousand clauses is gigabytes.
struct HashJoinState {
  std::optional<std::vector<std::string>> null_vars;  // present: left outer join
  std::optional<FilterExpr> join_filter;              // the outer join's test of each joined row
  const LogicalPlan* build_plan = nullptr;  // not lowered: run to completion on the first pull
  const LogicalPlan* probe_plan =
      nullptr;  // lowered on the first pull with the build side's restrictions
  std::unique_ptr<HashJoinProbe> probe;
};

struct MultiwayJoinState {
  std::string closing_src_var;
  std::string closing_dst_var;
  std::string closing_rel_var;
  std::vector<std::string> closing_unique_rels;
  RowQueue queue;
  OptionalText closing_rel_type;
  StatePtr input;
  bool closing_is_incoming = false;
  bool closing_is_undirected = false;
};

struct ExpandIntersectState {
  std::string src_var;
  std::string rel_var;
  std::string dst_var;
  std::vector<std::string> dst_labels;  // the new node carries each
  std::vector<std::string> unique_rels;
  std::string closing_dst_var;
  std::string closing_rel_var;
  std::vector<std::string> closing_unique_rels;
  RowQueue queue;
  OptionalText rel_type;
  OptionalText closing_rel_type;
  StatePtr input;
  bool is_incoming = false;
  bool closing_is_incoming = false;
};

// Two or more fused single hops, lowest first; walked per input batch, at
// most 256 finished rows per pull (see ExpandState).
struct ExpandChainState {
  std::vector<ExpandStep> steps;
  StatePtr input;
  std::optional<ChainCursor> cursor;
};

// One candidate of a fused expand-filter that passed: its input row and
// the relationship and target to bind.
struct ExpandFilterSurvivor {
  uint32_t row = 0;
  uint64_t edge = 0;
  uint64_t neighbour = 0;
};

// The input batch a fused expand-filter is handing out. Every candidate of
// the batch is judged before the first of its rows is made (so an
// evaluation error fails the batch whole), then the rows are made at most
// 256 per pull.
struct ExpandFilterCursor {
  RowBatch rows;
  std::vector<ExpandFilterSurvivor> survivors;
  size_t next = 0;
  bool done() const noexcept { return next >= survivors.size(); }
};

struct ExpandFilterState {
  FilterExpr expression;
  std::string src_var;
  std::string rel_var;
  std::string dst_var;
  std::vector<std::string> unique_rels;
  std::optional<ExpandFilterCursor> cursor;
  OptionalText rel_type;
  StatePtr input;
  bool is_incoming = false;
  // Made on the first pull and kept (see FilterState); `reads_hop` tells
  // whether the predicate names the relationship or the target.
  std::optional<WhereClause> where;
  bool reads_hop = false;
};

struct SortState {
  std::optional<uint64_t> limit;  // present only under a Limit: skip + count
  std::vector<SortItem> items;
  StatePtr input;
  PendingRows pending_rows;
};

struct DistinctState {
  std::optional<std::vector<std::string>> keys;  // absent: the whole row
  StatePtr input;
  std::unordered_set<std::string> seen;
};

struct AggregateState {
  std::vector<ProjectionItem> group_by;
  std::vector<AggregationItem> aggregations;
  StatePtr input;
  PendingRows pending_rows;
};

struct OptionalMatchState {
  std::vector<std::string> null_vars;
  StatePtr input;
  bool saw_rows = false;
  bool null_emitted = false;
};

// UNWIND hands out at most one batch of rows per pull: the input row being
// unwound stays here with the position of its next element, so a long list
// never stands as rows all at once. A call of range() is walked as its
// integers, without building their list.
struct UnwindState {
  std::string variable;
  ExprPtr expr;
  StatePtr input;
  bool over_range = false;  // `expr` calls range()
  RowBatch inputs;          // the input batch being unwound
  size_t next_input = 0;
  std::optional<Row> row;  // the row being unwound, with what is left of it
  Value list;
  IntRange range;
  uint64_t next = 0;
  uint64_t count = 0;
};

struct CorrelatedIndexSeekState {
  std::string variable;
  RowQueue queue;
  OptionalText label;
  OptionalText property;  // absent: a seek by node id
  ExprPtr key;
  StatePtr input;
};

// Output is made a batch at a time from where the join stands: the input
// batch being joined, its row, and the procedure row next to pair with it.
struct ProcedureCallState {
  std::vector<std::string> output_vars;
  SharedValueRows rows;
  StatePtr input;
  RowBatch pending;
  size_t input_row = 0;
  size_t result_row = 0;
  bool input_done = false;
};

struct LimitState {
  StatePtr input;
  uint64_t skip = 0;
  uint64_t count = 0;
  uint64_t skipped = 0;
  uint64_t emitted = 0;
  bool skip_checked = false;
  // A write below: once the limit is reached the rest of the input is still
  // pulled (and dropped), since a write applies to every row that reaches
  // it and the limit only limits the rows passed on.
  bool drains_input = false;
};

struct WritePartState {
  Clause part;
  StatePtr input;
  PendingRows pending_rows;
};

// The rows of an expansion that a hash join's restrictions reach (see
// lower.h), kept only where each restricted variable binds a listed node.
struct RestrictState {
  std::vector<std::pair<std::string, NodeIdSet>> restrictions;
  StatePtr input;
};

// Declaration order is part of the interface.
enum class OperatorKind : uint8_t {
  LabelScan,
  Leaf,
  Project,
  Filter,
  Expand,
  HashJoin,
  MultiwayJoin,
  ExpandIntersect,
  ExpandChain,
  ExpandFilter,
  Sort,
  Distinct,
  Aggregate,
  OptionalMatch,
  Unwind,
  CorrelatedIndexSeek,
  ProcedureCall,
  Limit,
  WritePart,
  Restrict,
};

struct OperatorState {
  using Node =
      std::variant<LabelScanState, LeafState, ProjectState, FilterState, ExpandState, HashJoinState,
                   MultiwayJoinState, ExpandIntersectState, ExpandChainState, ExpandFilterState,
                   SortState, DistinctState, AggregateState, OptionalMatchState, UnwindState,
                   CorrelatedIndexSeekState, ProcedureCallState, LimitState, WritePartState,
                   RestrictState>;

  explicit OperatorState(Node n) : node(std::move(n)) {}
  OperatorState(const OperatorState&) = delete;
  OperatorState& operator=(const OperatorState&) = delete;
  // Releases the child states with a work list, so a tree of any depth
  // releases on any stack.
  ~OperatorState();

  OperatorKind kind() const noexcept { return static_cast<OperatorKind>(node.index()); }
  template <class T>
  T* get_if() noexcept {
    return std::get_if<T>(&node);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&node);
  }

  Node node;
  // How many times `next_batch` asked this state for rows; read by tests and
  // profiles, never by the operators.
  uint64_t pulls = 0;
};

template <class T>
StatePtr make_state(T&& s) {
  return std::make_unique<OperatorState>(OperatorState::Node(std::forward<T>(s)));
}

// The child state of a one-input state; null for leaves and the hash join.
OperatorState* state_input(OperatorState& s);

inline void drop_operator_state(StatePtr state) {
  state.reset();
}
inline void drop_scan_restrictions(ScanRestrictions& r) {
  r.clear();
}

// A leaf that hands out `rows` as if its plan had produced them: the source
// of hand-made pipelines (tests, and callers that already hold rows).
StatePtr make_row_source(RowBatch rows);

}  // namespace dadavid::cypher
