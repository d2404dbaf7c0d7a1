// Relationship uniqueness across the patterns of one MATCH.
//
// Inside one pattern every `Expand` lists the relationships of the steps
// before it and skips them. The comma-separated patterns of a MATCH are
// planned apart and joined, so no `Expand` sees the others' relationships:
// for every pair of relationship variables from two different patterns a
// `Filter` keeps the rows in which the two differ (for a variable-length
// step: share no relationship). One MATCH thus matches a relationship at most
// once, whichever of its patterns names it; separate MATCH clauses may match
// the same relationship, and one variable written in two patterns is one
// relationship.
#pragma once

#include <string>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

struct PatternRelationship {
  std::string variable;  // written or generated
  bool var_length = false;
};

// The predicate that `a` and `b` are different relationships.
FilterExpr relationships_differ(const PatternRelationship& a, const PatternRelationship& b);

// `plan` (the joined patterns) under one `Filter` per pair of relationships
// of different patterns, in pattern order; `per_pattern` lists each
// pattern's relationships in step order.
InitialPlanPtr distinct_relationships(
    InitialPlanPtr plan, const std::vector<std::vector<PatternRelationship>>& per_pattern);

}  // namespace dadavid::cypher
