// Keyword matching for the Cypher grammar. Keywords are not reserved: they
// arrive as `Ident` tokens and a grammar rule takes a keyword form only when
// the identifier spells it. Spelling ignores the case of ASCII letters only,
// never through the locale: the byte lengths must be equal and the bytes
// equal after mapping A-Z to a-z on both sides; every other byte, each byte
// of a multi-byte character included, must match exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cypher/parser/token.h"

namespace dadavid::cypher {

constexpr char fold_ascii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

constexpr bool keyword_matches(std::string_view ident, std::string_view keyword) noexcept {
  if (ident.size() != keyword.size()) return false;
  for (size_t i = 0; i < ident.size(); ++i)
    if (fold_ascii(ident[i]) != fold_ascii(keyword[i])) return false;
  return true;
}

// True only for an Ident spelling the keyword; a Str or Param of the same
// text is no keyword.
inline bool token_is_keyword(std::string_view keyword, const Token& t) noexcept {
  return t.kind == TokenKind::Ident && keyword_matches(t.text, keyword);
}

// The text of an Ident exactly as written; nothing for any other kind.
inline std::optional<std::string> ident_token_text(const Token& t) {
  if (t.kind != TokenKind::Ident) return std::nullopt;
  return t.text;
}

}  // namespace dadavid::cypher
