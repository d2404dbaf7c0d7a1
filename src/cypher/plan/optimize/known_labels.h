// Step 1: the labels the plan's scans and label predicates give each
// variable, each label at most once, in order of first discovery. Read by
// the join-side choice through the row estimate.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

using KnownLabels = std::unordered_map<std::string, std::vector<std::string>>;

// Appends `label` to the variable's list unless the same bytes are there.
void add_known_label(std::string_view variable, std::string_view label, KnownLabels& known);

// Walks every child link (a join's left side before its right), through
// every operator with an input, barrier projections, optional parts and
// write parts included; a label predicate is met before the scan below it.
void collect_known_labels(const LogicalPlan& plan, KnownLabels& known);

// The labels of the input of each barrier projection and write part met on
// the way, as its nested optimizer call would collect them, kept for that
// call: so a chain of WITH clauses is walked once, not once per WITH.
using KnownLabelsBelow = std::unordered_map<const LogicalPlan*, KnownLabels>;
void collect_known_labels(const LogicalPlan& plan, KnownLabels& known, KnownLabelsBelow& below);

}  // namespace dadavid::cypher
