// The variable-scope rule: walking a statement in the order its parts bind
// and use variables, every reference must name a variable bound at that
// point. A label predicate the grammar delivered without a variable is
// rejected here too.
#pragma once

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {

// Walks the statement from `scope`, adding to it as variables are bound.
msg::Check check_variable_scope(const Statement& s, NameSet& scope);
msg::Check check_expr_scope(const Expr& e, const NameSet& scope);

}  // namespace dadavid::cypher
