// The text of syntax and lexer errors.
#include "cypher/parser/syntax_error.h"

#include "cypher/parser/unicode.h"

namespace dadavid::cypher {
namespace {

// Turns error records into text that is appended to a string. Both record kinds take the same
// path: a reason that holds a string is written as it stands, otherwise the found item and the
// expected list are spelled out, and the contexts follow in either case. A grammar error gives its
// span after the reason or the found token, while a lexer error prints no span of its own. The
// plural forms render each error by itself and join the results.
void write_span(const Span& s, std::string& out) {
  out += std::to_string(s.start);
  out += "..";
  out += std::to_string(s.end);
}

// Token, Char and Word items are quoted; labels and the fixed phrases stand bare. A Token item
// knows only its kind, so Token::of supplies an empty payload and an expected Ident reads
// 'Ident("")'.
void write_item(const ExpectedItem& item, std::string& out) {
  switch (item.kind) {
    case ExpectedItem::Kind::Token:
      out.push_back('\'');
      write_token_debug(Token::of(item.token), out);
      out.push_back('\'');
      break;
    case ExpectedItem::Kind::Char:
      out.push_back('\'');
      unicode::append_utf8(out, item.ch);
      out.push_back('\'');
      break;
    case ExpectedItem::Kind::Label:
      out += item.text;
      break;
    case ExpectedItem::Kind::Word:
      out.push_back('\'');
      out += item.text;
      out.push_back('\'');
      break;
    case ExpectedItem::Kind::Any:
      out += "any";
      break;
    case ExpectedItem::Kind::SomethingElse:
      out += "something else";
      break;
    case ExpectedItem::Kind::EndOfInput:
      out += "end of input";
      break;
  }
}

void write_contexts(const std::vector<ErrorContext>& contexts, std::string& out) {
  for (const auto& c : contexts) {
    out += " in ";
    write_item(c.label, out);
    out += " at ";
    write_span(c.span, out);
  }
}

// The separator goes before each error but the first, so an empty list gives an empty string.
template <class Errors, class Render>
std::string join(const Errors& errors, Render render) {
  std::string out;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i) out += "; ";
    out += render(errors[i]);
  }
  return out;
}

}  // namespace

void write_expected_list(const std::vector<ExpectedItem>& items, std::string& out) {
  if (items.empty()) {
    out += "something else";
    return;
  }
  // Each item but the last brings its own comma: two items give "a, " and then "or b". A single
  // item skips both the loop and the "or ".
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    write_item(items[i], out);
    out += ", ";
  }
  if (items.size() > 1) out += "or ";
  write_item(items.back(), out);
}

std::string render_syntax_error(const SyntaxError& e) {
  std::string out;
  if (const auto* msg = std::get_if<std::string>(&e.reason)) {
    out += *msg;
    out += " at ";
    write_span(e.span, out);
  } else {
    // With the string ruled out, ExpectedFound is the alternative left in the variant.
    const auto& ef = std::get<SyntaxError::ExpectedFound>(e.reason);
    out += "found ";
    if (ef.found) {
      out.push_back('\'');
      write_token_debug(*ef.found, out);
      out.push_back('\'');
    } else {
      out += "end of input";
    }
    out += " at ";
    write_span(e.span, out);
    out += " expected ";
    write_expected_list(ef.expected, out);
  }
  write_contexts(e.contexts, out);
  return out;
}

std::string render_lex_error(const LexError& e) {
  std::string out;
  if (const auto* msg = std::get_if<std::string>(&e.reason)) {
    out += *msg;
  } else {
    const auto& ef = std::get<LexError::ExpectedFound>(e.reason);
    out += "found ";
    if (ef.found) {
      out.push_back('\'');
      unicode::append_utf8(out, *ef.found);
      out.push_back('\'');
    } else {
      out += "end of input";
    }
    out += " expected ";
    write_expected_list(ef.expected, out);
  }
  write_contexts(e.contexts, out);
  return out;
}

std::string render_syntax_errors(const std::vector<SyntaxError>& errors) {
  return join(errors, render_syntax_error);
}

std::string render_lex_errors(const std::vector<LexError>& errors) {
  return join(errors, render_lex_error);
}

}  // namespace dadavid::cypher
