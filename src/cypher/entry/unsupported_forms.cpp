// Recognising the refused forms around a parse failure, by their tokens.
//
// Each rule looks at the tokens near the failure only, and only after the
// grammar failed: a rule that matched a text the grammar takes would never
// be asked. What a rule must avoid is naming a form the failure is not
// about, so every rule ties the form to the failing token: the form starts
// at or before it, and for the forms that are valid elsewhere (a pattern,
// `n = ...`) the failing token lies inside the form and the form stands
// where an expression or a SET item is read.
#include "cypher/entry/unsupported_forms.h"

#include <array>
#include <span>

#include "cypher/parser/keyword.h"

namespace dadavid::cypher {
namespace {

using Tokens = std::vector<SpannedToken>;
constexpr size_t kNone = static_cast<size_t>(-1);

bool kind_at(const Tokens& t, size_t i, TokenKind k) {
  return i < t.size() && t[i].token.kind == k;
}

bool word_at(const Tokens& t, size_t i, std::string_view word) {
  return i < t.size() && token_is_keyword(word, t[i].token);
}

bool opens(TokenKind k) {
  return k == TokenKind::LParen || k == TokenKind::LBrack || k == TokenKind::LBrace;
}

bool closes(TokenKind k) {
  return k == TokenKind::RParen || k == TokenKind::RBrack || k == TokenKind::RBrace;
}

// The first token at or after the failure's byte offset (the failing token),
// or the token count when the failure is at the end of the text.
size_t failing_token(const Tokens& t, uint64_t at) {
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].span.start >= at) return i;
  return t.size();
}

// The first token of the statement holding token `i`: just after the last
// ";" before it.
size_t statement_start(const Tokens& t, size_t i) {
  size_t j = i < t.size() ? i : t.size();
  while (j > 0 && !kind_at(t, j - 1, TokenKind::Semi)) --j;
  return j;
}

// Just past the bracket group that opens at `i`; the token count when it
// is never closed.
size_t past_group(const Tokens& t, size_t i) {
  int depth = 0;
  for (size_t j = i; j < t.size(); ++j) {
    if (opens(t[j].token.kind)) ++depth;
    if (closes(t[j].token.kind) && --depth == 0) return j + 1;
  }
  return t.size();
}

// The opener of the group that closes at `i`, or kNone.
size_t group_start(const Tokens& t, size_t i, size_t floor) {
  int depth = 0;
  for (size_t j = i + 1; j-- > floor;) {
    if (closes(t[j].token.kind)) ++depth;
    if (opens(t[j].token.kind) && --depth == 0) return j;
  }
  return kNone;
}

// The nearest form `<word> <next>` starting at or before the failing token.
size_t form_before(const Tokens& t, size_t from, size_t fail,
                   std::span<const std::string_view> words, TokenKind next) {
  for (size_t i = fail < t.size() ? fail + 1 : t.size(); i-- > from;)
    for (std::string_view w : words)
      if (word_at(t, i, w) && kind_at(t, i + 1, next)) return i;
  return kNone;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The nearest keyword before `i` that says whether a pattern there is read
// as a pattern (MATCH, CREATE, MERGE) or as an expression.
bool read_as_expression(const Tokens& t, size_t from, size_t i) {
  static constexpr std::array<std::string_view, 3> kPatternClauses = {"MATCH", "CREATE", "MERGE"};
  static constexpr std::array<std::string_view, 13> kExpressionWords = {
      "WHERE", "RETURN", "WITH", "UNWIND", "SET",  "DELETE", "AND",
      "OR",    "XOR",    "NOT",  "WHEN",   "THEN", "ELSE"};
  for (size_t j = i; j-- > from;) {
    for (std::string_view w : kPatternClauses)
      if (word_at(t, j, w)) return false;
    for (std::string_view w : kExpressionWords)
      if (word_at(t, j, w)) return true;
  }
  return false;
}

// A relationship begins at `s`: "-[", "->", "--", "<-[" or "<--" right after
// a node pattern's ")".
bool relationship_starts(const Tokens& t, size_t s) {
  if (s == 0 || !kind_at(t, s - 1, TokenKind::RParen)) return false;
  if (kind_at(t, s, TokenKind::Minus))
    return kind_at(t, s + 1, TokenKind::LBrack) || kind_at(t, s + 1, TokenKind::Arrow) ||
           kind_at(t, s + 1, TokenKind::Minus);
  if (kind_at(t, s, TokenKind::LArrow))
    return kind_at(t, s + 1, TokenKind::LBrack) || kind_at(t, s + 1, TokenKind::Minus);
  return false;
}

// Just past the chain of relationship steps that begins at `s`.
size_t past_chain(const Tokens& t, size_t s) {
  size_t j = s;
  while (kind_at(t, j, TokenKind::Minus) || kind_at(t, j, TokenKind::LArrow)) {
    ++j;
    if (kind_at(t, j, TokenKind::LBrack)) j = past_group(t, j);
    if (kind_at(t, j, TokenKind::Minus) || kind_at(t, j, TokenKind::Arrow)) ++j;
    if (!kind_at(t, j, TokenKind::LParen)) return j;
    j = past_group(t, j);
  }
  return j;
}

// (a)-[:R]->(b) where an expression is read, with the failure inside it.
// Only the relationship nearest before the failure is looked at: an earlier
// one ends before it or belongs to the same chain, and one look keeps the
// rule linear in the statement's length.
bool pattern_predicate(const Tokens& t, size_t from, size_t fail) {
  size_t s = fail < t.size() ? fail + 1 : t.size();
  while (s > from + 1 && !relationship_starts(t, s - 1)) --s;
  if (s <= from + 1) return false;
  --s;
  const size_t end = past_chain(t, s);
  if (fail >= end && end != t.size()) return false;
  const size_t node = group_start(t, s - 1, from);
  if (node == kNone) return false;
  // [(a)-->(b) | b] and [p = (a)-->(b) | p] are pattern comprehensions.
  if (node > from && kind_at(t, node - 1, TokenKind::LBrack)) return false;
  if (node > from + 2 && kind_at(t, node - 1, TokenKind::Eq) &&
      kind_at(t, node - 2, TokenKind::Ident) && kind_at(t, node - 3, TokenKind::LBrack))
    return false;
  return read_as_expression(t, from, node);
}

// SET n = {...} and SET n += {...}: the failing "=" or "+" follows a bare
// name that starts a SET item.
bool set_whole_map(const Tokens& t, size_t from, size_t fail) {
  if (fail >= t.size() || fail < from + 2) return false;
  const bool assigns = kind_at(t, fail, TokenKind::Eq) ||
                       (kind_at(t, fail, TokenKind::Plus) && kind_at(t, fail + 1, TokenKind::Eq));
  if (!assigns || !kind_at(t, fail - 1, TokenKind::Ident)) return false;
  if (word_at(t, fail - 2, "SET")) return true;
  if (!kind_at(t, fail - 2, TokenKind::Comma)) return false;
  // After a comma: a later item of a SET list, unless another clause
  // begins between the SET and the comma.
  static constexpr std::array<std::string_view, 9> kOtherClauses = {
      "MATCH", "WHERE", "RETURN", "WITH", "CREATE", "MERGE", "DELETE", "REMOVE", "UNWIND"};
  for (size_t j = fail - 2; j-- > from;) {
    if (word_at(t, j, "SET")) return true;
    for (std::string_view w : kOtherClauses)
      if (word_at(t, j, w)) return false;
  }
  return false;
}

}  // namespace

std::optional<std::string> unsupported_form_hint(const Tokens& tokens, uint64_t failure_at) {
  const size_t fail = failing_token(tokens, failure_at);
  const size_t from = statement_start(tokens, fail);
  std::optional<std::string> form;
  static constexpr std::array<std::string_view, 4> kSubqueries = {"EXISTS", "COUNT", "COLLECT",
                                                                  "CALL"};
  static constexpr std::array<std::string_view, 2> kPathFunctions = {"shortestPath",
                                                                     "allShortestPaths"};
  static constexpr std::array<std::string_view, 1> kLoad = {"LOAD"};
  if (size_t i = form_before(tokens, from, fail, kSubqueries, TokenKind::LBrace); i != kNone) {
    form = upper_ascii(tokens[i].token.text) + " { ... } subqueries are not supported";
  } else if (form_before(tokens, from, fail, kPathFunctions, TokenKind::LParen) != kNone) {
    form = "shortestPath() and allShortestPaths() are not supported";
  } else if (size_t l = form_before(tokens, from, fail, kLoad, TokenKind::Ident);
             l != kNone && word_at(tokens, l + 1, "CSV")) {
    form = "LOAD CSV is not supported";
  } else if (set_whole_map(tokens, from, fail)) {
    form = "SET n = {...} and SET n += {...} are not supported";
  } else if (kind_at(tokens, fail, TokenKind::LBrace) && fail > from &&
             kind_at(tokens, fail - 1, TokenKind::Ident) &&
             kind_at(tokens, fail + 1, TokenKind::Dot)) {
    form = "map projections are not supported";
  } else if (pattern_predicate(tokens, from, fail)) {
    form = "pattern predicates are not supported";
  }
  if (!form) return std::nullopt;
  return *form + "; see " + std::string(kNotSupportedSection);
}

std::string with_unsupported_form_hint(const Tokens& tokens, uint64_t failure_at,
                                       std::string message) {
  auto hint = unsupported_form_hint(tokens, failure_at);
  if (!hint) return message;
  return *hint + " (" + message + ")";
}

}  // namespace dadavid::cypher
