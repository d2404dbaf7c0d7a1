// The statement sequence driver: a token list becomes one statement. It
// parses statements separated by semicolons until the grammar stops,
// requires every token to be used, wraps zero or several statements into a
// `Pipeline`, and runs the pre-pass and validation on the result. A failed
// parse renders its syntax errors as the query error's text.
//
// Not here: lexing, the nesting pre-scan and the choice of thread
// (query_entry.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/cypher_error.h"
#include "cypher/parser/token.h"

namespace dadavid::cypher {

// A statement that parsed, before the pre-pass and validation, with how
// deeply the grammar really nested while reading it: the deepest nested
// expression parse and the tallest expression tree built.
struct ParsedSequence {
  StatementPtr statement;
  uint32_t peak_depth = 0;
  uint32_t peak_height = 0;
};

// The syntax half: statements and separators, leftover tokens, the
// pipeline. Fails with the rendered syntax errors.
Result<ParsedSequence, CypherError> parse_statement_sequence(
    std::string_view text, const std::vector<SpannedToken>& tokens);

// The semantic half: the pre-pass rewrites the statement, then validation
// reads it; a message is the query error.
std::optional<CypherError> prepare_and_validate(Statement& statement);

// Both halves on the calling thread.
Result<StatementPtr, CypherError> parse_tokens(std::string_view text,
                                               const std::vector<SpannedToken>& tokens);

}  // namespace dadavid::cypher
