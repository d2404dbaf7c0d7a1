// The optimizer: the converted plan of one statement in, the plan the
// executors run out, through eighteen rewriting steps in a fixed order
// (optimize_plan.cpp lists them with the reason for each place).
//
// The first six steps lift every WHERE predicate out of the plan and put it
// back at the lowest operator that binds its variables; the rest replace
// operator patterns by cheaper special operators. The inputs of barrier
// projections and write parts are optimized by calls of their own, so no
// predicate crosses a WITH or a write clause.
//
// No step fails and no state outlives the call. The steps recurse over the
// plan's depth: the caller runs deep statements on the large-stack thread.
#pragma once

#include "core/graph_handle.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/planner_stats.h"

namespace dadavid::cypher {

// `graph` may be null (no statistics, no index definitions); `read_only` is
// the negation of `plan_has_write_part` of the plan handed over;
// `row_pipeline_only` is the thread's row-only switch, under which only the
// steps the row pipeline can run are taken. `starts_committed` is false for
// a statement run in a write transaction that has already written (a later
// FOREACH element, a MERGE runner's second part): the counters and
// snapshots then hold nothing it reads, and no part of its plan answers
// from them.
PlanPtr optimize_plan(PlanPtr plan, const core::GraphHandle* graph, bool read_only,
                      bool row_pipeline_only, bool starts_committed = true);
// The same with the caller's statistics object, whose handle it plans
// against; tests and benchmarks read its count of store reads afterwards.
PlanPtr optimize_plan(PlanPtr plan, PlannerStats& stats, bool read_only, bool row_pipeline_only,
                      bool starts_committed = true);

}  // namespace dadavid::cypher
