// Re-anchoring one expand chain at its cheaper end.
//
//   Expand(b -> c) over Expand(a -> b) over LabelScan(a:Big)   with HasLabel(c, Small) listed
//   becomes
//   Expand(b -> a) over Expand(c -> b) over LabelScan(c:Small) with HasLabel(a, Big) listed
//
// The same rows either way: the chain is one straight path of single hops,
// walked from the other end with each direction turned round. The decision
// reads label counts and index definitions through the statistics; it lands
// with the seek and join-order statistics. Until then every chain keeps its
// anchor, which is what the rewrite answers whenever it cannot decide.
#include "cypher/plan/optimize/reanchor_expand_chains.h"

namespace dadavid::cypher {

PlanPtr reanchor_expand_chain(PlanPtr expand, PredicateList&, PlannerStats&, uint64_t) {
  return expand;
}

}  // namespace dadavid::cypher
