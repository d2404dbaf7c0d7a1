// The run of label tests and simple property comparisons above a hop or a
// scan, as the counting rewrites read it (triangle, path and grouped
// degree counts): which labels and which comparisons with literals each
// vertex of the pattern must meet.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// A label test (`label` set) or a property comparison (`comparison` set)
// on `variable`. The names point into the plan read.
struct ChainPredicate {
  const std::string* variable = nullptr;
  const std::string* label = nullptr;
  std::optional<VertexPred> comparison;
};

struct FilterChain {
  std::vector<ChainPredicate> predicates;  // top first
  const LogicalPlan* stop = nullptr;       // the first operator not consumed
};

// Consumes `Filter`s from `node` down while each holds a label test or a
// comparison (=, <, >, <=, >=) of a variable's property with a number, or
// an equality with a string or a boolean; a literal on the left is
// mirrored.
FilterChain collect_filter_chain(const LogicalPlan& node);

struct VariablePredicates {
  OptionalText label;
  std::vector<VertexPred> comparisons;
};

// The label (at most one, however often tested) and the comparisons of
// `variable`; absent when a predicate is about another variable or two
// labels differ.
std::optional<VariablePredicates> predicates_of_variable(const std::vector<ChainPredicate>& list,
                                                         const std::string& variable);

// Both absent: absent; one present: that one; both equal: it; else a
// conflict (the outer optional is empty).
std::optional<OptionalText> merge_optional_labels(const OptionalText& a, const OptionalText& b);

// The operator as an `Expand` of exactly one outgoing directed hop, without
// path or variable length; null otherwise.
const LogicalPlan::Expand* single_hop_forward_expand(const LogicalPlan& plan);

// count(*), or count(v) of a bare variable among `names`.
bool count_argument_in(const Expr& argument, const std::vector<const std::string*>& names);

// The node scan a counted pattern starts from: a label scan, or an index
// seek (an equality or a range) that the counting leaf keeps as its anchor
// (`anchor` set). Absent for any other operator.
struct PatternStart {
  const std::string* variable = nullptr;
  OptionalText label;
  const LogicalPlan* anchor = nullptr;
};
std::optional<PatternStart> pattern_start_of(const LogicalPlan& plan);

// An `Aggregate` without grouping and with one count, not DISTINCT.
bool is_plain_ungrouped_count(const LogicalPlan::Aggregate& a);

}  // namespace dadavid::cypher
