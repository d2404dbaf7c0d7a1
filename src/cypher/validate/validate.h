// Semantic validation of a parsed statement: a fixed sequence of checks over
// the prepared statement, returning the message of the first rule it breaks
// or nothing when it is accepted. The statement is only read.
//
// The checks themselves live in one file per rule group; this is their
// order.
#pragma once

#include <optional>
#include <string>

#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

std::optional<std::string> validate_statement(const Statement& s);

}  // namespace dadavid::cypher
