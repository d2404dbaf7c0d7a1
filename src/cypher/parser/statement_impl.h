// The rules behind `parse_statement`, shared by its source files. Internal
// to the statement grammar.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "cypher/parser/ast_statement.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {

// One statement form without its UNION steps: the five short forms ending
// in RETURN, then the commands, then the general query. Null on failure.
StatementPtr parse_single_statement(TokenInput& in);

// The ten statement forms without RETURN: CREATE (index, constraint,
// patterns), MATCH ... DELETE, MERGE, MATCH ... SET, MATCH ... REMOVE,
// FOREACH, DROP, COPY, EXPORT DATABASE, IMPORT DATABASE. It does not look at
// what follows the form it read. Null when none parses.
StatementPtr parse_command_statement(TokenInput& in);

// Whether the statement a form just read ends at the input's position: at
// the end of the input, or before ";" or the keyword UNION. Consumes
// nothing; a refusal offers "end of input" and "something else" there.
bool at_statement_end(TokenInput& in);

// Wraps one statement payload in its `Statement`.
template <class T>
StatementPtr finish_statement(T&& payload) {
  return std::make_unique<Statement>(
      Statement::Node(std::in_place_type<std::decay_t<T>>, std::forward<T>(payload)));
}

}  // namespace dadavid::cypher
