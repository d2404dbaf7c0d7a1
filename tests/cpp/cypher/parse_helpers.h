// Helpers for the Cypher front-end tests: parse or lex a text and render the
// outcome as one comparable string.
#pragma once

#include <string>
#include <string_view>

#include "cypher/parser/ast_debug.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/parser/lexer.h"

namespace dadavid::cypher::testing {

// The tree's debug text, or "error: " and the error text.
inline std::string parsed(std::string_view text) {
  auto r = parse_expression(text);
  if (!r.ok()) return "error: " + r.error();
  return debug_text(*r.value());
}

// The error text of a text that must not parse ("parsed: ..." if it does).
inline std::string parse_error(std::string_view text) {
  auto r = parse_expression(text);
  if (r.ok()) return "parsed: " + debug_text(*r.value());
  return r.error();
}

// The tokens' debug texts separated by blanks, or "error: " and the
// lexer's error text.
inline std::string lexed(std::string_view text) {
  auto r = lex_tokens(text);
  if (!r.ok()) return "error: " + render_lex_errors(r.error());
  std::string out;
  for (const auto& t : r.value()) {
    if (!out.empty()) out.push_back(' ');
    write_token_debug(t.token, out);
  }
  return out;
}

struct Case {
  std::string_view input;
  std::string_view expected;
};

}  // namespace dadavid::cypher::testing
