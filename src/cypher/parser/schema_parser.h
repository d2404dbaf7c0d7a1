// The schema statements: CREATE and DROP of an index or a constraint, and
// the bare CREATE of a pattern list, which shares the CREATE keyword.
//
// The rules read what follows the keyword and check nothing beyond the
// grammar: whether a label, type or property exists, or an index already
// does, is decided when the statement runs.
#pragma once

#include "cypher/parser/ast_statement.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {

// CreateIndex, CreateConstraint or CreatePattern; null when none parses.
StatementPtr parse_create_statement(TokenInput& in);
// DropIndex or DropConstraint; null when neither parses.
StatementPtr parse_drop_statement(TokenInput& in);

}  // namespace dadavid::cypher
