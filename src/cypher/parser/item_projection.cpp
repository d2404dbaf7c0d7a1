// The projection items: RETURN items with their source text, WITH items,
// YIELD items and sort items.
#include <string>

#include "cypher/parser/expr_parser.h"
#include "cypher/parser/item_parser.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/reserved_names.h"
#include "cypher/parser/statement_grammar.h"
#include "cypher/parser/unicode.h"

namespace dadavid::cypher {
namespace {

// item ("," item)*, one item or more, no trailing comma.
template <class T, class Rule>
std::optional<std::vector<T>> collect_items(TokenInput& in, Rule rule) {
  std::vector<T> items;
  const bool ok = collect_separated(in, grammar::kStatementItems, [&] {
    auto item = rule(in);
    if (!item) return false;
    items.push_back(std::move(*item));
    return true;
  });
  if (!ok) return std::nullopt;
  return items;
}

// alias := "AS" name; dropped whole (input back) when no name follows.
std::optional<std::string> optional_alias(TokenInput& in) {
  const size_t start = in.pos();
  if (in.accept_keyword(grammar::kAs)) {
    if (const Token* name = in.accept_name()) return name->text;
  }
  in.rewind(start);
  return std::nullopt;
}

bool is_char_boundary(std::string_view text, uint64_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  const auto byte = static_cast<unsigned char>(text[offset]);
  return byte < 0x80 || byte > 0xBF;
}

// The text the tokens [first, last] were written as, without the white space
// around it; nothing when the span is no piece of the text.
std::optional<std::string> source_text(const TokenInput& in, size_t first, size_t last) {
  const std::string_view text = in.text();
  const uint64_t start = in.tokens()[first].span.start;
  const uint64_t end = in.tokens()[last].span.end;
  if (start > end || !is_char_boundary(text, start) || !is_char_boundary(text, end))
    return std::nullopt;
  std::string_view piece = text.substr(start, end - start);
  while (!piece.empty()) {
    const auto d = unicode::decode(piece, 0);
    if (!unicode::is_white_space(d.cp)) break;
    piece.remove_prefix(d.len);
  }
  while (!piece.empty()) {
    // Step back to the first byte of the last character.
    size_t i = piece.size() - 1;
    while (i > 0 && static_cast<unsigned char>(piece[i]) >= 0x80 &&
           static_cast<unsigned char>(piece[i]) <= 0xBF)
      --i;
    if (!unicode::is_white_space(unicode::decode(piece, i).cp)) break;
    piece.remove_suffix(piece.size() - i);
  }
  return std::string(piece);
}

// return_item := expression ("AS" name)?
//
// Without an alias the item keeps the text its expression was written as.
std::optional<ReturnItem> parse_return_item(TokenInput& in) {
  const size_t first = in.pos();
  ExprPtr e = parse_expression(in);
  if (!e) return std::nullopt;
  const size_t last = in.pos() - 1;
  ReturnItem item{std::move(e), optional_alias(in), std::nullopt};
  if (!item.alias) item.source_text = source_text(in, first, last);
  return item;
}

// sort_item := expression ("ASCENDING" | "ASC" | "DESCENDING" | "DESC")?
std::optional<SortItem> parse_sort_item(TokenInput& in) {
  ExprPtr e = parse_expression(in);
  if (!e) return std::nullopt;
  SortItem item{std::move(e), true};
  for (const auto& direction : grammar::kSortDirections) {
    if (in.accept_keyword(direction.keyword)) {
      item.ascending = direction.value;
      break;
    }
  }
  return item;
}

// yield_item := name ("AS" name)?
std::optional<YieldItem> parse_yield_item(TokenInput& in) {
  const Token* name = in.accept_name();
  if (!name) return std::nullopt;
  return YieldItem{name->text, optional_alias(in)};
}

// return_item_list := return_item ("," return_item)*
std::optional<std::vector<ReturnItem>> collect_return_items(TokenInput& in) {
  return collect_items<ReturnItem>(in, parse_return_item);
}

}  // namespace

ReturnItem make_star_item() {
  return ReturnItem{make_expr(Expr::FunctionCall{std::string(reserved::kStar), {}}), std::nullopt,
                    std::nullopt};
}

// return_items := "*" ("," return_item_list)?
//               | return_item_list
//
// Only the first position holds the star: a "*" after a comma is no
// expression, so RETURN n, * ends the list before that comma.
std::optional<std::vector<ReturnItem>> parse_return_items(TokenInput& in) {
  const size_t start = in.pos();
  if (in.accept(TokenKind::Star)) {
    std::vector<ReturnItem> items;
    items.push_back(make_star_item());
    const size_t after_star = in.pos();
    if (in.accept(TokenKind::Comma)) {
      if (auto rest = collect_return_items(in)) {
        for (auto& item : *rest) items.push_back(std::move(item));
        return items;
      }
    }
    in.rewind(after_star);
    return items;
  }
  in.rewind(start);
  return collect_return_items(in);
}

// sort_items := sort_item ("," sort_item)*
std::optional<std::vector<SortItem>> parse_sort_items(TokenInput& in) {
  return collect_items<SortItem>(in, parse_sort_item);
}

// with_items := with_item ("," with_item)*
// with_item := expression ("AS" name)?
std::optional<std::vector<ReturnItem>> parse_with_items(TokenInput& in) {
  return collect_items<ReturnItem>(in, [](TokenInput& input) -> std::optional<ReturnItem> {
    ExprPtr e = parse_expression(input);
    if (!e) return std::nullopt;
    return ReturnItem{std::move(e), optional_alias(input), std::nullopt};
  });
}

// yield_items := yield_item ("," yield_item)*
std::optional<std::vector<YieldItem>> parse_yield_items(TokenInput& in) {
  return collect_items<YieldItem>(in, parse_yield_item);
}

}  // namespace dadavid::cypher
