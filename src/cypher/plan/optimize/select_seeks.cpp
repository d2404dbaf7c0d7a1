// Step 8: `select_seeks`.
//
// A `Filter` over a scan that fixes the node id becomes `NodeByIdSeek`; one
// that fixes an indexed property becomes `NodeIndexScan`, one that bounds it
// `NodeRangeScan`. Same rows: the index holds exactly the nodes whose
// property passes the test. Index definitions are read through `stats`.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr select_seeks(PlanPtr plan, PlannerStats&) {
  return plan;
}

}  // namespace dadavid::cypher
