// The planner's handling of aggregates in projections and ORDER BY: moving
// them out into named aggregation items, naming sort keys after the columns
// they repeat, and finding which generated names a sort key still needs.
//
// Generated names are "_ret_agg_" (aggregates of WITH and RETURN items) or
// "_ord_agg_" (aggregates only ORDER BY writes) followed by a counter; an
// aggregate equal to one already listed reuses its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_items.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

inline constexpr std::string_view kReturnAggregatePrefix = "_ret_agg_";
inline constexpr std::string_view kOrderAggregatePrefix = "_ord_agg_";

// Replaces every `CountStar` and `Agg` inside `expr` (not inside pattern
// comprehensions, not inside an aggregate's argument) by a bare reference to
// its output name, appending new aggregation items and advancing `counter`.
void extract_aggregates(ExprPtr& expr, std::vector<AggregationItem>& aggregations,
                        uint64_t& counter, std::string_view prefix);

// A named expression a sort key may repeat.
struct NamedExpr {
  const Expr* expr;
  std::string name;
};

// From the outside in, replaces each part of the sort key equal to a named
// expression (the first in list order) by a reference to its name, and does
// not look inside a replaced part.
void substitute_projected_exprs(SortItem& item, const std::vector<NamedExpr>& items);

// Appends, once each, the names of bare references in `e` that begin with
// "_ret_agg_" or "_ord_agg_"; aggregates and pattern comprehensions are not
// entered.
void collect_generated_agg_refs(const Expr& e, std::vector<std::string>& names);

}  // namespace dadavid::cypher
