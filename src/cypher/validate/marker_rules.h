// The last check: markers the grammar leaves in a tree for a later check to
// reject must not reach planning from a part the earlier checks do not walk.
// An integer literal too large for 64 bits (the "__neg_min_int__" call) and
// a label predicate without a variable are refused wherever they stand, with
// the same messages the earlier checks give. Variables a query binds may
// not take the prefixes of the names the planner generates ("_seed_",
// "_rel_", "_target_", "_path_", "_ret_agg_", "_ord_agg_", "__pc_",
// "__col_").
#pragma once

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"

namespace dadavid::cypher {

msg::Check check_reserved_markers(const Statement& s);

}  // namespace dadavid::cypher
