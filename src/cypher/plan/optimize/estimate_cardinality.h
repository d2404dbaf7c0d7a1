// A rough row count of a plan subtree: it only ranks the two inputs of a
// join and never limits what a plan returns. Counts multiply with
// saturation; a failed or missing statistic falls back to a fixed number,
// and without a graph handle only the fixed numbers are used.
#pragma once

#include <cstdint>
#include <string_view>

#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/known_labels.h"
#include "cypher/plan/optimize/planner_stats.h"

namespace dadavid::cypher {

// Always at least 1.
uint64_t estimate_cardinality(const LogicalPlan& plan, PlannerStats& stats,
                              const KnownLabels& known);

// The estimate of one operator whose inputs' estimates are known (`left` is
// the input, or a join's left side; `right` a join's right side), so a
// bottom-up walk estimates every subtree in one pass.
uint64_t estimate_operator(const LogicalPlan& plan, uint64_t left, uint64_t right,
                           PlannerStats& stats, const KnownLabels& known);

// The label the subtree's scans give the variable, else its first known
// label; empty when none.
std::string_view label_of_variable(const LogicalPlan& plan, std::string_view variable,
                                   const KnownLabels& known);

uint64_t saturating_product(uint64_t a, uint64_t b) noexcept;
// The ceiling, saturated; NaN and negative values give 0; then 1 for 0.
uint64_t row_count_of(double rows) noexcept;

}  // namespace dadavid::cypher
