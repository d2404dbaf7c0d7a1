// The ORDER BY rules: a sort item may use only what is visible where it
// stands, and after an aggregating or DISTINCT projection only what that
// projection keeps. Only general queries have them.
#pragma once

#include <vector>

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"

namespace dadavid::cypher {

msg::Check check_order_by_with(const std::vector<Clause>& clauses);
msg::Check check_order_by_return(const Statement::Query& q);

}  // namespace dadavid::cypher
