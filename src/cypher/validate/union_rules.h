// The rule that one UNION chain uses one kind of UNION. A chain nests to the
// right, so a mix of UNION and UNION ALL would make each step remove
// duplicates over the whole rest of the chain instead of what stands to its
// left: results that differ from reading the chain left to right. Such a
// chain is refused rather than evaluated in a surprising order.
#pragma once

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"

namespace dadavid::cypher {

// Passes a chain whose steps all have the same `all` flag, and every other
// statement; the members of a pipeline are checked one by one.
msg::Check check_union_kinds(const Statement& s);

}  // namespace dadavid::cypher
