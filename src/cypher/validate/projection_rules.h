// The rules on projections (the item lists of RETURN and WITH): result
// names are unique per list, aggregates hold no aggregate and no rand(), an
// aggregating item refers only to grouping keys, WITH expressions are
// aliased, and WHERE holds no aggregate.
#pragma once

#include <vector>

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"

namespace dadavid::cypher {

msg::Check check_projection(const Statement& s);
// The projection lists of a statement, in the order they are checked.
std::vector<const std::vector<ReturnItem>*> collect_result_columns(const Statement& s);

}  // namespace dadavid::cypher
