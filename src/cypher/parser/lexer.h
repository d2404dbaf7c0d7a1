// The Cypher lexer: query text to the list of spanned tokens.
//
// A fixed list of rules is tried at each position and the first that matches
// gives the token (first match, not longest match: "1..2" is 1, .., 2 and
// "007" is 0, 0, 7). Whitespace and comments between tokens are skipped.
// Number literals and \u escapes are checked as they are read; such value
// errors do not stop the scan. A position where no rule matches ends the scan
// with a syntax failure, reported at the furthest place any rule reached.
//
// Not here: the nesting pre-scan and the grammar, which read the tokens.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "cypher/parser/syntax_error.h"
#include "cypher/parser/token.h"

namespace dadavid::cypher {

inline constexpr std::string_view kHexIntegerOverflow =
    "SyntaxError(IntegerOverflow): hexadecimal integer literal out of range";
inline constexpr std::string_view kOctalIntegerOverflow =
    "SyntaxError(IntegerOverflow): octal integer literal out of range";
inline constexpr std::string_view kIntegerOverflow =
    "SyntaxError(IntegerOverflow): integer literal out of range";
inline constexpr std::string_view kFloatOverflow =
    "SyntaxError(FloatingPointOverflow): floating point literal out of range";
inline constexpr std::string_view kInvalidUnicodeLiteral =
    "SyntaxError(InvalidUnicodeLiteral): \\u requires four hexadecimal digits";

// Lexes the whole text. On failure: the value errors in text order, then the
// syntax failure when the scan stopped early. Keeps no state between calls.
Result<std::vector<SpannedToken>, std::vector<LexError>> lex_tokens(std::string_view text);

}  // namespace dadavid::cypher
