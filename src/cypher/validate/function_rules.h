// The function-call checks: every call in the checked parts of a statement
// names a known function; size(), length(), type() and labels() of a bare
// variable fit what the statement's patterns make of it; comprehensions and
// REDUCE hold no aggregate; and an integer literal too large for 64 bits
// (left as a marker call by the grammar) is refused.
#pragma once

#include <string_view>

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {

struct ElementVariables {
  NameSet paths;
  NameSet nodes;
  NameSet relationships;
};

// The path, node and relationship variables of every pattern of the
// statement, statement-wide.
ElementVariables collect_element_variables(const Statement& s);

msg::Check check_all_function_calls(const Statement& s, const ElementVariables& vars);
msg::Check check_function_calls(const Expr& e, const ElementVariables& vars);

// Whether the name, its ASCII letters lower-cased, is a known function or a
// name the grammar itself builds.
bool is_known_function(std::string_view name);

}  // namespace dadavid::cypher
