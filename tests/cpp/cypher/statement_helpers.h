// Helpers for the statement-grammar tests: parse one statement text and
// render the outcome as one comparable string.
#pragma once

#include <string>
#include <string_view>

#include "cypher/parser/ast_debug.h"
#include "cypher/parser/lexer.h"
#include "cypher/parser/statement_parser.h"

namespace dadavid::cypher::testing {

// The statement's debug text, or "error: " and the rendered errors.
inline std::string statement(std::string_view text) {
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) return "lex error: " + render_lex_errors(tokens.error());
  auto r = parse_statement(text, tokens.value());
  if (!r.ok()) return "error: " + render_syntax_errors(r.error());
  return debug_text(*r.value());
}

// The parsed statement itself; null (and a test failure) when it fails.
inline StatementPtr parse_ok(std::string_view text) {
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) return nullptr;
  auto r = parse_statement(text, tokens.value());
  if (!r.ok()) return nullptr;
  return std::move(r.value());
}

// The kind's name, or "error".
inline std::string kind_of(std::string_view text) {
  auto s = parse_ok(text);
  return s ? std::string(statement_kind_name(s->kind())) : "error";
}

}  // namespace dadavid::cypher::testing
