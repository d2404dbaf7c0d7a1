// The two plan trees of a read query and the records inside them.
//
// `InitialPlan` (14 operator kinds) is what the planner builds straight from
// the syntax tree; `LogicalPlan` (25 kinds) is what conversion makes of it,
// what the optimizer rewrites and what the executors and EXPLAIN read. The
// 14 shared kinds are one set of templates, so a field means the same in
// both trees; the eleven kinds only the optimizer makes exist in `LogicalPlan`
// alone. `FilterExpr` is the predicate of a `Filter` and of the optimizer's
// predicate list.
//
// A plan is a tree: every operator owns its children (one box per input
// link) and all its texts, lists, expressions and write clauses; nothing is
// shared and nothing is reference-counted. Releasing a plan walks it with a
// work list, so a plan of any depth releases on any stack. Declaration
// orders of variants and fields are part of the interface (the debug
// rendering prints them).
//
// Not here: building (plan/initial/), conversion and copies (plan_copy.h),
// renderings (plan/explain/).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_items.h"
#include "cypher/parser/ast_statement.h"
#include "json/value.h"

namespace dadavid::cypher {

// The hop count and the row count that mean "no bound".
inline constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// Declaration order is part of the interface: Eq to Ge correspond one to one
// to the comparison kinds of `WhereClause`, whose general kind is `Expr`.
enum class FilterKind : uint8_t { Eq, Ne, Lt, Gt, Le, Ge, HasLabel, Expr };

inline bool is_comparison(FilterKind k) noexcept {
  return k <= FilterKind::Ge;
}

struct FilterExpr {
  FilterKind kind = FilterKind::Expr;
  ExprPtr left;          // a comparison's left side; the expression of `Expr`
  ExprPtr right;         // a comparison's right side
  std::string variable;  // HasLabel
  std::string label;     // HasLabel

  static FilterExpr comparison(FilterKind kind, ExprPtr left, ExprPtr right);
  static FilterExpr has_label(std::string variable, std::string label);
  static FilterExpr expression(ExprPtr e);
};

// The same kind and operands as the WHERE clause, copied.
FilterExpr filter_from_where(const WhereClause& w);

// One output column of `Project`, or one grouping key; an absent alias means
// the column is named by its expression's text.
struct ProjectionItem {
  ExprPtr expression;
  std::optional<std::string> alias;
};

// One aggregate to compute. For count(*) the argument is the `CountStar`
// expression itself; `output_name` is the generated variable that replaced
// the aggregate in the projection.
struct AggregationItem {
  AggregateFunction function;
  ExprPtr argument;
  std::string output_name;
};

// One equality condition of `VectorTopK`.
struct PropertyFilter {
  std::string property;
  ExprPtr value;
};

// Its own order, unlike `BinaryOperator`; there is no not-equal.
enum class VertexCmp : uint8_t { Eq, Lt, Le, Gt, Ge };

struct VertexPred {
  std::string property;
  VertexCmp cmp = VertexCmp::Eq;
  ExprPtr value;
};

// Keep only the `bound` groups with the highest (`descending`) or lowest
// counts.
struct CountWindow {
  uint64_t bound = 0;
  bool descending = false;
};

using OptionalText = std::optional<std::string>;
using ValueRow = std::vector<json::Value>;
// A procedure's rows, made once when the call is resolved and never changed
// after: every copy of a plan and the operator that joins them share one
// table instead of copying a row per node. Null holds no rows.
using SharedValueRows = std::shared_ptr<const std::vector<ValueRow>>;

template <class P>
using PlanBox = std::unique_ptr<P>;

// The fourteen kinds both trees share, over the tree's own child type.
namespace plan_op {

struct SingleRow {};

template <class P>
struct Unwind {
  PlanBox<P> input;
  ExprPtr expr;
  std::string variable;
};

struct LabelScan {
  std::string variable;
  OptionalText label;
};

// A single hop has 1 and 1 and `is_var_length` false; a variable-length hop
// binds `rel_var` to the list of relationships walked. `needs_path` asks for
// the path value too, bound to "_path_" followed by `dst_var`.
// `reachable_only` (set by the optimizer, never by the initial plan): the
// variable-length hop yields each node it reaches once instead of one row
// per trail; it binds no relationship and no path.
// `reversed_walk` (set by the optimizer when it walks a pattern from its
// other end): the variable-length hop walks against the written direction,
// so it binds its list of relationships last walked first, as written.
template <class P>
struct Expand {
  PlanBox<P> input;
  std::string src_var;
  std::string rel_var;
  std::string dst_var;
  OptionalText rel_type;
  bool is_incoming = false;
  bool is_undirected = false;
  uint64_t min_hops = 1;
  uint64_t max_hops = 1;
  std::vector<std::string> unique_rels;
  bool needs_path = false;
  bool is_var_length = false;
  bool reachable_only = false;
  bool reversed_walk = false;
};

template <class P>
struct Filter {
  PlanBox<P> input;
  FilterExpr expression;
};

// A barrier ends the variable scope: only its items leave it.
template <class P>
struct Project {
  PlanBox<P> input;
  std::vector<ProjectionItem> items;
  bool is_barrier = false;
};

template <class P>
struct HashJoin {
  PlanBox<P> left;
  PlanBox<P> right;
};

template <class P>
struct Aggregate {
  PlanBox<P> input;
  std::vector<ProjectionItem> group_by;
  std::vector<AggregationItem> aggregations;
};

template <class P>
struct Sort {
  PlanBox<P> input;
  std::vector<SortItem> items;
};

template <class P>
struct Limit {
  PlanBox<P> input;
  uint64_t skip = 0;
  uint64_t count = kUnbounded;
};

// `join_filter`: the OPTIONAL MATCH's WHERE when it reads a variable bound
// only before the clause (OPTIONAL MATCH (b)-->(c) WHERE a.v < c.v). The
// join tests it on each joined row; a row of the other side none of whose
// partners passes gets the nulls.
template <class P>
struct OptionalMatch {
  PlanBox<P> input;
  std::vector<std::string> null_vars;
  std::optional<FilterExpr> join_filter;
};

// Absent keys compare whole rows.
template <class P>
struct Distinct {
  PlanBox<P> input;
  std::optional<std::vector<std::string>> keys;
};

// CREATE, MERGE, SET, DELETE or REMOVE, once per input row.
template <class P>
struct WritePart {
  PlanBox<P> input;
  Clause part;
};

template <class P>
struct ProcedureCall {
  PlanBox<P> input;
  std::vector<std::string> output_vars;
  SharedValueRows rows;
};

}  // namespace plan_op

// Declaration order is part of the interface.
enum class LogicalPlanKind : uint8_t {
  SingleRow,
  Unwind,
  LabelScan,
  NodeByIdSeek,
  NodeIndexScan,
  CorrelatedIndexSeek,
  NodeRangeScan,
  Expand,
  Filter,
  Project,
  HashJoin,
  Aggregate,
  Sort,
  Limit,
  OptionalMatch,
  Distinct,
  WritePart,
  ProcedureCall,
  MultiwayJoin,
  ExpandIntersect,
  TriangleCount,
  PathCount,
  GroupedDegree,
  VectorTopK,
  OptionalDegree,
};

struct LogicalPlan;
using PlanPtr = std::unique_ptr<LogicalPlan>;

struct LogicalPlan {
  using SingleRow = plan_op::SingleRow;
  using Unwind = plan_op::Unwind<LogicalPlan>;
  using LabelScan = plan_op::LabelScan;
  struct NodeByIdSeek {
    std::string variable;
    OptionalText label;
    ExprPtr id_value;
  };
  struct NodeIndexScan {
    std::string variable;
    std::string label;
    std::string property;
    ExprPtr value;
  };
  // `property` is absent for a seek by id.
  struct CorrelatedIndexSeek {
    PlanPtr input;
    std::string variable;
    OptionalText label;
    OptionalText property;
    ExprPtr key;
  };
  struct NodeRangeScan {
    std::string variable;
    std::string label;
    std::string property;
    ExprPtr lo;  // optional
    bool lo_inclusive = false;
    ExprPtr hi;  // optional
    bool hi_inclusive = false;
  };
  using Expand = plan_op::Expand<LogicalPlan>;
  using Filter = plan_op::Filter<LogicalPlan>;
  using Project = plan_op::Project<LogicalPlan>;
  using HashJoin = plan_op::HashJoin<LogicalPlan>;
  using Aggregate = plan_op::Aggregate<LogicalPlan>;
  using Sort = plan_op::Sort<LogicalPlan>;
  using Limit = plan_op::Limit<LogicalPlan>;
  using OptionalMatch = plan_op::OptionalMatch<LogicalPlan>;
  using Distinct = plan_op::Distinct<LogicalPlan>;
  using WritePart = plan_op::WritePart<LogicalPlan>;
  using ProcedureCall = plan_op::ProcedureCall<LogicalPlan>;
  // Closes a cycle: the rows already bind both ends.
  struct MultiwayJoin {
    PlanPtr input;
    std::string closing_src_var;
    std::string closing_dst_var;
    OptionalText closing_rel_type;
    std::string closing_rel_var;
    bool closing_is_incoming = false;
    bool closing_is_undirected = false;
    std::vector<std::string> closing_unique_rels;
  };
  struct ExpandIntersect {
    PlanPtr input;
    std::string src_var;
    std::string rel_var;
    std::string dst_var;
    OptionalText rel_type;
    bool is_incoming = false;
    std::vector<std::string> unique_rels;
    std::string closing_dst_var;
    OptionalText closing_rel_type;
    std::string closing_rel_var;
    bool closing_is_incoming = false;
    std::vector<std::string> closing_unique_rels;
  };
  // `anchor_leaf` (optional): an index seek binding corner a; only the
  // triangles through the nodes it finds are counted.
  struct TriangleCount {
    std::array<OptionalText, 3> rel_types;
    std::array<OptionalText, 3> labels;
    std::string output;
    PlanPtr anchor_leaf;
  };
  // `distinct_last`: the count is of the distinct last vertices, not of
  // the paths. `anchor_leaf` (optional): an index seek binding the first
  // vertex; only paths out of the nodes it finds are counted.
  struct PathCount {
    std::vector<OptionalText> rel_types;
    std::vector<OptionalText> labels;
    std::vector<std::vector<VertexPred>> vertex_filters;
    std::string output;
    bool distinct_last = false;
    PlanPtr anchor_leaf;
  };
  struct GroupedDegree {
    OptionalText rel_type;
    bool group_is_dst = false;
    OptionalText group_label;
    OptionalText counted_label;
    OptionalText counted_nonnull_prop;
    std::vector<VertexPred> counted_filters;
    PlanPtr counted_leaf;  // optional
    std::string group_var;
    std::vector<ProjectionItem> group_by;
    std::string output;
    std::optional<CountWindow> count_window;
    // count(DISTINCT c): each group counts its distinct counted nodes, so
    // parallel relationships to one node count once.
    bool counted_distinct = false;
  };
  struct VectorTopK {
    std::string variable;
    OptionalText label;
    ExprPtr query;
    uint64_t k = 0;
    std::vector<PropertyFilter> prop_filters;
  };
  // Each input row with `output` bound to how many relationships of one
  // directed hop leave (or, incoming, enter) its node `src_var` and reach a
  // node carrying every one of `far_labels`; 0 when there are none.
  struct OptionalDegree {
    PlanPtr input;
    std::string src_var;
    OptionalText rel_type;
    bool is_incoming = false;
    std::vector<std::string> far_labels;
    std::string output;
  };

  using Node =
      std::variant<SingleRow, Unwind, LabelScan, NodeByIdSeek, NodeIndexScan, CorrelatedIndexSeek,
                   NodeRangeScan, Expand, Filter, Project, HashJoin, Aggregate, Sort, Limit,
                   OptionalMatch, Distinct, WritePart, ProcedureCall, MultiwayJoin, ExpandIntersect,
                   TriangleCount, PathCount, GroupedDegree, VectorTopK, OptionalDegree>;

  explicit LogicalPlan(Node n) : node(std::move(n)) {}
  LogicalPlan(LogicalPlan&&) noexcept = default;
  LogicalPlan& operator=(LogicalPlan&&) noexcept = default;
  LogicalPlan(const LogicalPlan&) = delete;  // deep copies go through clone_logical_plan
  LogicalPlan& operator=(const LogicalPlan&) = delete;
  ~LogicalPlan();

  LogicalPlanKind kind() const noexcept { return static_cast<LogicalPlanKind>(node.index()); }
  template <class T>
  T* get_if() noexcept {
    return std::get_if<T>(&node);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&node);
  }

  Node node;
};

template <class T>
PlanPtr make_plan(T&& op) {
  return std::make_unique<LogicalPlan>(LogicalPlan::Node(std::forward<T>(op)));
}

// Declaration order is part of the interface.
enum class InitialPlanKind : uint8_t {
  SingleRow,
  Unwind,
  LabelScan,
  Expand,
  Filter,
  Project,
  HashJoin,
  Aggregate,
  Sort,
  Distinct,
  Limit,
  OptionalMatch,
  WritePart,
  ProcedureCall,
};

struct InitialPlan;
using InitialPlanPtr = std::unique_ptr<InitialPlan>;

struct InitialPlan {
  using SingleRow = plan_op::SingleRow;
  using Unwind = plan_op::Unwind<InitialPlan>;
  using LabelScan = plan_op::LabelScan;
  using Expand = plan_op::Expand<InitialPlan>;
  using Filter = plan_op::Filter<InitialPlan>;
  using Project = plan_op::Project<InitialPlan>;
  using HashJoin = plan_op::HashJoin<InitialPlan>;
  using Aggregate = plan_op::Aggregate<InitialPlan>;
  using Sort = plan_op::Sort<InitialPlan>;
  using Distinct = plan_op::Distinct<InitialPlan>;
  using Limit = plan_op::Limit<InitialPlan>;
  using OptionalMatch = plan_op::OptionalMatch<InitialPlan>;
  using WritePart = plan_op::WritePart<InitialPlan>;
  using ProcedureCall = plan_op::ProcedureCall<InitialPlan>;

  using Node =
      std::variant<SingleRow, Unwind, LabelScan, Expand, Filter, Project, HashJoin, Aggregate, Sort,
                   Distinct, Limit, OptionalMatch, WritePart, ProcedureCall>;

  explicit InitialPlan(Node n) : node(std::move(n)) {}
  InitialPlan(InitialPlan&&) noexcept = default;
  InitialPlan& operator=(InitialPlan&&) noexcept = default;
  InitialPlan(const InitialPlan&) = delete;
  InitialPlan& operator=(const InitialPlan&) = delete;
  ~InitialPlan();

  InitialPlanKind kind() const noexcept { return static_cast<InitialPlanKind>(node.index()); }
  template <class T>
  T* get_if() noexcept {
    return std::get_if<T>(&node);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&node);
  }

  Node node;
};

template <class T>
InitialPlanPtr make_initial(T&& op) {
  return std::make_unique<InitialPlan>(InitialPlan::Node(std::forward<T>(op)));
}

// True when a `WritePart` is reachable from the root through input links
// (both sides of a `HashJoin`; not the `counted_leaf` of a `GroupedDegree`).
bool plan_has_write_part(const LogicalPlan& plan);

}  // namespace dadavid::cypher
