// A straight chain of hops over a scan, as re-anchoring reads it,
// and the same chain walked from its far end. Shared by step 5, which turns
// a chain round at its own far end, and step 10, which turns one round onto
// the join side that binds its far end.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// The chain's hops, as collected: hop 0 is the topmost `Expand`, the last
// one sits on the anchor scan. They point into the plan they came from.
using ChainHops = std::vector<const LogicalPlan::Expand*>;

// The anchor scan below `top` when the plan from `top` down is a straight
// path of hops (single or variable-length) without paths through distinct
// node variables, ending in a `LabelScan`; null otherwise. `filters`, when given, collects the
// `Filter` operators met between the hops, top first; without it a `Filter` ends the chain.
const LogicalPlan::LabelScan* collect_chain(const LogicalPlan& top, ChainHops& hops,
                                            std::vector<const FilterExpr*>* filters = nullptr);

// The hops walked from the far end: an `Expand` per hop over `base` (which
// binds hop 0's `dst_var`), from hop 0 down, each with its ends and
// direction swapped (an undirected hop keeps its flags) and its lengths
// kept; a variable-length hop binds its relationships in the written order. Each new hop must
// differ from the chain's hops placed before it, and still from the
// relationships of other pattern parts that the old hop listed.
// `after_hop`, when given, receives the plan after each new hop and returns
// what the next one goes over.
PlanPtr reverse_chain_onto(PlanPtr base, const ChainHops& hops,
                           const std::function<PlanPtr(PlanPtr)>& after_hop = {});

// The property key when `p` is `variable`.key = a literal or parameter, in
// either order (the `Eq` form); null otherwise.
const std::string* constant_equality_key(const FilterExpr& p, std::string_view variable);

}  // namespace dadavid::cypher
