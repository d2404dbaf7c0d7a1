// The vectorized executor's model of a query: what recognising a plan
// finds (the leaf, the hops, the predicates between them, the result mode,
// ORDER BY and LIMIT) and the working columns a run keeps.
//
// Everything in `VectorizedQuery` points into the plan and the RETURN
// items, which outlive the run; nothing is copied. A query the model can
// hold runs column by column: one u64 column of node ids per bound node
// variable (the leaf's, then each hop's destination), one column of
// relationship ids per hop, all row-parallel.
//
// Also here: the pure checks recognition uses on items and expressions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cypher/eval/functions/string_tests.h"
#include "cypher/parser/ast_items.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// One accepted single-hop expansion.
struct HopSpec {
  const std::string* src_var = nullptr;
  const std::string* rel_var = nullptr;  // empty text: the planner dropped it
  const std::string* dst_var = nullptr;
  const OptionalText* rel_type = nullptr;
  bool is_incoming = false;
  const std::vector<std::string>* unique_rels = nullptr;
};

// A property read v.key, or a Literal or Param evaluated once.
struct StageOperand {
  const Expr::Prop* prop = nullptr;  // set: a property read
  const Expr* constant = nullptr;    // set: a constant
};

// Codes 0 to 5 in this order, as `FilterKind` and `BinaryOperator` have them.
enum class CompareOp : uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

struct StagePredicate {
  bool is_label = false;
  // HasLabel
  const std::string* variable = nullptr;
  const std::string* label = nullptr;
  // Compare
  CompareOp op = CompareOp::Eq;
  bool from_filter = true;  // a planner comparison; false: a comparison expression
  // Set instead of `op` for a CONTAINS, STARTS WITH or ENDS WITH of `left`
  // against `right` (always from a general expression).
  std::optional<StringTest> string_test;
  bool negated = false;  // a NOT around the string test
  StageOperand left;
  StageOperand right;
};

using Stage = std::vector<StagePredicate>;

enum class VectorizedMode : uint8_t { PlainProjection, ColumnGrouping, RowGrouping };

// One ORDER BY item of a plain projection: the property `key` of the
// `column`-th bound node variable.
struct SortKey {
  const std::string* key = nullptr;
  size_t column = 0;
  bool ascending = true;
};

struct VectorizedQuery {
  const LogicalPlan* leaf = nullptr;
  const std::string* leaf_var = nullptr;
  bool has_limit = false;
  uint64_t skip = 0;
  uint64_t count = kUnbounded;
  bool distinct = false;
  const std::vector<std::string>* distinct_keys = nullptr;  // absent: every column
  // PlainProjection with DISTINCT and LIMIT: duplicates go before the window,
  // told by the projection items listed (the Distinct's keys).
  bool distinct_before_limit = false;
  std::vector<size_t> distinct_items;
  VectorizedMode mode = VectorizedMode::PlainProjection;
  const std::vector<SortItem>* order_by = nullptr;    // absent: no ORDER BY
  std::vector<SortKey> sort_keys;                     // PlainProjection with ORDER BY
  std::vector<const LogicalPlan::Project*> projects;  // innermost first
  const LogicalPlan::Aggregate* aggregate = nullptr;
  std::vector<HopSpec> hops;           // bottom-up
  std::vector<Stage> stages;           // hops + 1, bottom-up
  std::vector<std::string> node_vars;  // the leaf's, then each hop's destination
  std::vector<std::string> rel_vars;   // each hop's relationship variable
  bool collapse = false;
  const std::string* counted_key = nullptr;  // count(v.key) of a collapse
};

// The working columns of a run.
struct StageColumns {
  std::vector<std::vector<uint64_t>> id_columns;
  std::vector<std::vector<uint64_t>> edge_columns;
  size_t rows() const { return id_columns.empty() ? 0 : id_columns.front().size(); }
};

// (column, key) when `e` is v.key with v among `vars`.
std::optional<std::pair<size_t, const std::string*>> property_read_of(
    const Expr& e, const std::vector<std::string>& vars);

// The position of the first byte-equal name.
std::optional<size_t> find_name(const std::vector<std::string>& names, std::string_view name);

bool group_keys_are_simple(const std::vector<ProjectionItem>& items,
                           const std::vector<std::string>& vars);

// count(*), count(v) without DISTINCT for a bound v, or any aggregate of v.key.
bool aggregates_are_simple(const std::vector<AggregationItem>& items,
                           const std::vector<std::string>& vars);

// Built only from property reads of the listed variables, constants, function
// calls, binary operators, IS [NOT] NULL, NOT and CASE.
bool expr_uses_only(const Expr& e, const std::vector<std::string>& node_vars,
                    const std::vector<std::string>& rel_vars);

// The variables a predicate reads, left first.
std::vector<const std::string*> predicate_variables(const StagePredicate& p);

// Alias, else the expression's text.
std::vector<std::string> projection_column_names(const std::vector<ProjectionItem>& items);

// The ORDER BY of a plain projection as column sort keys; none declines.
std::optional<std::vector<SortKey>> resolve_sort_keys(const std::vector<SortItem>& order_by,
                                                      const std::vector<ProjectionItem>& items,
                                                      const std::vector<std::string>& node_vars,
                                                      const std::vector<std::string>& rel_vars);

}  // namespace dadavid::cypher
