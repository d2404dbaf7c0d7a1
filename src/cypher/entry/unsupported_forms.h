// Hints for statements that fail to parse because they use a form of the
// wider Cypher language this dialect refuses: a pattern used as a predicate,
// EXISTS { ... }, shortestPath(), SET n = {...} and a few more. The grammar
// reports those as a bare "found 'LArrow' ... expected something else"; the
// hint names the form and points at the documentation section that gives
// the spelling doing the same job here. The grammar is not changed: a hint
// is only ever added to a parse that failed anyway.
//
// Not here: the syntax error itself (parser/syntax_error.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/parser/token.h"

namespace dadavid::cypher {

// Where the hints point.
inline constexpr std::string_view kNotSupportedSection = "docs/cypher.md#not-supported";

// The hint for a failure at byte `failure_at` of the text: "<form> are not
// supported; see docs/cypher.md#not-supported", when the tokens around the
// failure spell one of the refused forms; nothing otherwise.
std::optional<std::string> unsupported_form_hint(const std::vector<SpannedToken>& tokens,
                                                 uint64_t failure_at);

// The syntax error text with the hint in front, when there is one:
// "<hint> (<syntax error>)".
std::string with_unsupported_form_hint(const std::vector<SpannedToken>& tokens, uint64_t failure_at,
                                       std::string message);

}  // namespace dadavid::cypher
