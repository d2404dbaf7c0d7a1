// Where rows meet names and results: the Project operator's body, the
// result value of a slot, the column names of RETURN *, the column name of a
// projection item, and the names a plan's rows carry.
//
// Result values: a node or relationship bound by a pattern is returned as
// its property map, a variable-length relationship as a list of
// relationship maps, and a node or relationship inside a computed list or
// map as its display text.
//
// Not here: key texts (value/keys.h), display texts (eval/display.h).
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_items.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// The output name of each item: its alias, else its expression's text.
std::vector<std::string> projection_output_names(const std::vector<ProjectionItem>& items);

// WITH and RETURN items over one batch (consumed), in row order. A barrier
// keeps only the items; otherwise the input's bindings stay. Items read the
// input row only, never an earlier item of the same projection. An item
// whose evaluation fails on an unbound variable takes the value already
// stored under its output name, when the row has one (a grouping key
// computed by an aggregation); every other failure fails the batch.
// `names` are `projection_output_names(items)`.
Result<RowBatch, std::string> project_rows(const EvalEnv& env, RowBatch batch,
                                           const std::vector<ProjectionItem>& items,
                                           const std::vector<std::string>& names, bool is_barrier);

// True for the item list of RETURN * and WITH *.
bool is_star_projection(const std::vector<ProjectionItem>& items);

// The value a result column shows: null for none, the property map of a
// node or relationship id ("node not found: " / "edge not found: " and the
// id when it is gone), the relationship maps of an id list, and the display
// form of a value.
Result<Value, std::string> slot_to_value(const EvalEnv& env, const Slot* slot);

// For each row, the values of the RETURN items' columns (named by alias,
// else by expression text); the first error ends it. With `identity_keys`,
// and when some column holds a node, a relationship or a list or map (whose
// shown form may no longer tell two elements apart), also each row's
// identity key, which equals `values_row_key` of the values of any row
// without such a column; else `identity_keys` is left empty.
Result<std::vector<std::vector<Value>>, std::string> project_row_values(
    const EvalEnv& env, const std::vector<ReturnItem>& items, RowBatch rows,
    std::vector<std::string>* identity_keys = nullptr);

// The user-visible names bound in a row: bound schema slots in schema
// order, then the extras in their order; generated names left out.
std::vector<std::string> visible_bound_names(const Row& row);

// The names RETURN * shows according to the query text, when there is no
// row to take them from; in byte order.
std::vector<std::string> star_variable_names(const std::vector<Clause>& clauses);

// Ascending byte order, stable.
void sort_names(std::vector<std::string>& names);

// The alias; a bare variable's name; v.key; a literal's text; "$" and a
// parameter's name; else the expression's text.
std::string projection_column_name(const Expr& e, const std::optional<std::string>& alias);

using BoundNameSet = std::unordered_set<std::string>;

// Inserts the names the rows of `plan` carry: which variables a subplan
// binds. Unaliased items that are not variables or property reads go in as
// "count(*)", "agg" or "expr", which match no variable.
void collect_plan_bound_names(const LogicalPlan& plan, BoundNameSet& out);

}  // namespace dadavid::cypher
