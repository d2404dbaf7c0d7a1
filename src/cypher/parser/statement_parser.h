// The root of the Cypher statement grammar: one statement, a single form
// followed by any number of UNION steps, into its `Statement` kind.
//
// A single statement is the first of these that parses and, for the short
// forms and the commands, ends right there (at the end of the input, at
// ";" or at UNION): the five short forms ending in RETURN, the ten command
// forms, and last the general query, which is not held to end anywhere.
//
// Not here: the ";" between statements, the `Pipeline` of several
// statements, validation and the parse cache; the driver reads the
// separators itself and calls the TokenInput form below once per
// statement, on one input, so that all failures meet in one error state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/syntax_error.h"
#include "cypher/parser/token.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {

// The statement at the input's position. On success the input stands after
// its last token (a ";" or a leftover token is the caller's); on failure it
// returns null, the failures stay offered in `in` and the caller rewinds.
// `in.aborted()` after a failure means the nesting limit was hit
// (kNestingTooDeep).
StatementPtr parse_statement(TokenInput& in);

// A user-written call of a function whose name begins with "__" among the
// tokens [begin, end) of a statement that parsed: those names belong to the
// trees the grammar builds for syntax without a node of its own ("__star__"
// is RETURN *, "__in__" is IN, ...), and a call written by hand must not
// pass for that syntax. Returns the message that rejects the statement,
// "SyntaxError(UnknownFunction): unknown function: <name>", with the span of
// the name, or nothing.
std::optional<SyntaxError> reserved_call_error(const TokenInput& in, size_t begin, size_t end);

// One whole statement text: the statement, then the end of the tokens (a
// token left over, ";" included, offers "end of input" there). The errors
// render with render_syntax_errors; a nesting limit or a reserved call
// gives one error whose reason is the message itself (kNestingTooDeep, or
// the unknown-function text) — check for a string reason to print it
// without its span.
Result<StatementPtr, std::vector<SyntaxError>> parse_statement(
    std::string_view text, const std::vector<SpannedToken>& tokens);

}  // namespace dadavid::cypher
