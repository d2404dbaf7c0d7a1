// Graph patterns as plan chains: one pattern becomes a `LabelScan` of its
// start node with an `Expand` per step, a `Filter` per further label and per
// property-map entry, and a `Project` of the path for a named path. Several
// patterns of one MATCH join left-deep; a MATCH or OPTIONAL MATCH joins the
// plan before it as its right side.
//
// Names for what the query leaves unnamed (p the pattern's number, i the
// step): "_seed_p" for the start node, "_rel_p_i" and "_target_p_i" for the
// relationship and node of step i; the executor binds a path under "_path_"
// and the last node's variable.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_items.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/parser/cypher_error.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

inline constexpr std::string_view kSeedPrefix = "_seed_";
inline constexpr std::string_view kRelPrefix = "_rel_";
inline constexpr std::string_view kTargetPrefix = "_target_";
inline constexpr std::string_view kPathPrefix = "_path_";

InitialPlanPtr plan_node_pattern(const Pattern& pattern, uint64_t number);

// The patterns joined left-deep in order, each numbered from `counter`,
// which moves past them, with the filters that keep their relationships
// apart (rel_uniqueness.h); the WHERE as one `Filter` on top. At least one
// pattern.
InitialPlanPtr plan_patterns(const std::vector<const Pattern*>& patterns,
                             const std::optional<WhereClause>& where, uint64_t& counter);

// A MATCH or OPTIONAL MATCH clause over the current plan (absent before the
// first clause that makes one).
Result<InitialPlanPtr, CypherError> plan_match_clause(InitialPlanPtr current,
                                                      const std::vector<MatchClause>& patterns,
                                                      const std::optional<WhereClause>& where,
                                                      bool optional, uint64_t& counter);

}  // namespace dadavid::cypher
