// The rules on the patterns and targets of write clauses: a created or
// merged relationship is one fixed-length relationship of a single type
// (and, when created, directed); a node pattern may not redefine a variable
// bound before; MERGE may not match on a literal null and its ON CREATE and
// ON MATCH items must name bound variables; DELETE takes only expressions
// that can denote a node, relationship or path.
#pragma once

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"

namespace dadavid::cypher {

msg::Check check_create_clause(const Statement& s);
msg::Check check_merge_clause(const Statement& s);
msg::Check check_delete_clause(const Statement& s);

}  // namespace dadavid::cypher
