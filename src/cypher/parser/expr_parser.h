// The Cypher expression grammar: precedence climbing over prefix operators,
// atoms with their accessor chains, IS [NOT] NULL and the infix operators.
//
// Alternatives are tried in a fixed order, the first that completes wins, a
// given-up alternative rewinds the input, and an optional part that
// succeeded is never retried without it. Primaries are remembered per token
// position, so a form that fails late and falls back to another reading
// does not parse its operands again: every text parses in time close to
// linear in its length, with the same tree and the same error as without.
//
// Not here: clauses and statements, which call `parse_expression(in)` on
// the same token input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/parser/token.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {

// One expression at the input's position, entered with the lowest binding
// power. Null when none starts there; the caller then rewinds. Check
// `in.aborted()` for the nesting limit.
ExprPtr parse_expression(TokenInput& in);
// The same with an explicit minimum binding power.
ExprPtr parse_expression(TokenInput& in, int32_t min_power);

// Lexes and parses one whole expression text. The error is the text the
// user sees after "parse error: ": the lexer's errors, the nesting message,
// or the syntax error ("found ... at ... expected ..."), a token left over
// after the expression counting as a failure that expected the end of input.
Result<ExprPtr, std::string> parse_expression(std::string_view text);
// The same over tokens lexed already.
Result<ExprPtr, std::string> parse_expression_tokens(std::string_view text,
                                                     const std::vector<SpannedToken>& tokens);

}  // namespace dadavid::cypher
