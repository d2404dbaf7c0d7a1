// The ORDER BY rules: a sort item may use only what is visible where it
// stands, and after an aggregating or DISTINCT projection only what that
// projection keeps. General queries have them, and so do the write
// statements that end in RETURN, whose scope is what their patterns bind.
#pragma once

#include <vector>

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"

namespace dadavid::cypher {

msg::Check check_order_by_with(const std::vector<Clause>& clauses);
msg::Check check_order_by_return(const Statement::Query& q);
// The RETURN of a write statement with its own patterns (MATCH ... SET ...
// RETURN, CREATE ... RETURN, MERGE ... RETURN and the others).
msg::Check check_order_by_write_return(const std::vector<const Pattern*>& patterns,
                                       const ReturnPart& r);

}  // namespace dadavid::cypher
