// What every step of one optimizer run shares: the switches of the call, the
// statistics object and the nested inputs' labels of the outermost call, and
// the names that the operators above a nested call read (a nested call sees
// only its own input).
#pragma once

#include <string>
#include <vector>

#include "core/graph_handle.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/known_labels.h"
#include "cypher/plan/optimize/planner_stats.h"

namespace dadavid::cypher {

// Names read outside the plan being optimized: those the items of the
// barrier projection over it read. `all` when they are not known one by one
// (a WITH *): nothing may then be taken for unused.
struct OuterReads {
  std::vector<std::string> names;
  bool all = false;
};

struct OptimizeContext {
  const core::GraphHandle* graph = nullptr;
  bool read_only = true;
  bool row_pipeline_only = false;
  // Whether the part being optimized reads the state that the stored
  // counters, the adjacency snapshot and the property columns hold: a
  // read-only statement, or the input of a write part with no write below
  // it (it runs before every write of the statement), and only while the
  // statement's transaction has written nothing before it. The operators
  // that answer from those views are chosen only there.
  bool reads_views = true;
  // Whether the statement's transaction had written nothing when it began.
  bool starts_committed = true;
  PlannerStats* stats = nullptr;
  // Step 1's labels of the nested inputs, collected by the outer call.
  KnownLabelsBelow* labels_below = nullptr;
};

// Runs the eighteen steps on `plan` alone; the plan's own operators never
// read anything beyond `outer`.
PlanPtr optimize_nested(PlanPtr plan, const OptimizeContext& ctx, const OuterReads& outer);

}  // namespace dadavid::cypher
