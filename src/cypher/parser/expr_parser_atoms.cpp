// The atom: its twenty-one alternatives in order, and the alternatives for
// calls, literals, parameters, variables and parenthesised expressions.
#include <array>
#include <limits>

#include "cypher/parser/expr_builders.h"
#include "cypher/parser/expr_parser_impl.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/reserved_names.h"

namespace dadavid::cypher {
namespace {

// The keywords of a keyword table, for the atom's first-token test.
template <class V, size_t N>
constexpr std::array<std::string_view, 8> keywords_of(
    const std::array<grammar::KeywordValue<V>, N>& table) {
  static_assert(N <= 8);
  std::array<std::string_view, 8> out{};
  for (size_t i = 0; i < N; ++i) out[i] = table[i].keyword;
  return out;
}

}  // namespace

// atom := count_star | quantifier | case_expression | "[" bracket_expression
//       | map_literal | aggregate_call | percentile_call | filter | extract
//       | reduce | dotted_call | plain_call | Integer | Float | Str | "TRUE"
//       | "FALSE" | "NULL" | Param | name | "(" expression ")"
//
// No identifier is reserved: a keyword form is taken only when it parses
// whole, else the same identifier is tried as a call and then as a variable.
// Each alternative's first test is on the atom's first token; those whose
// first test can't pass there (another token kind, another keyword) are
// skipped, the one failure offered here standing for all of their tests.
ExprPtr ExprParser::parse_atom() {
  using Alternative = ExprPtr (ExprParser::*)();
  struct Entry {
    TokenKind first;                     // the kind of the first token
    std::array<std::string_view, 8> kw;  // keyword-led forms: their keywords
    Alternative parse;
  };
  using G = std::array<std::string_view, 8>;
  static constexpr Entry kAlternatives[] = {
      {TokenKind::Ident, G{grammar::kCount}, &ExprParser::count_star},
      {TokenKind::Ident, keywords_of(grammar::kQuantifiers), &ExprParser::quantifier},
      {TokenKind::Ident, G{grammar::kCase}, &ExprParser::case_expression},
      {TokenKind::LBrack, G{}, &ExprParser::bracket_form},
      {TokenKind::LBrace, G{}, &ExprParser::map_literal},
      {TokenKind::Ident, keywords_of(grammar::kAggregates), &ExprParser::aggregate_call},
      {TokenKind::Ident, keywords_of(grammar::kPercentiles), &ExprParser::percentile_call},
      {TokenKind::Ident, G{grammar::kFilter}, &ExprParser::filter_form},
      {TokenKind::Ident, G{grammar::kExtract}, &ExprParser::extract_form},
      {TokenKind::Ident, G{grammar::kReduce}, &ExprParser::reduce_form},
      {TokenKind::Ident, G{}, &ExprParser::dotted_call},
      {TokenKind::Ident, G{}, &ExprParser::plain_call},
      {TokenKind::Integer, G{}, &ExprParser::integer_literal},
      {TokenKind::Float, G{}, &ExprParser::float_literal},
      {TokenKind::Str, G{}, &ExprParser::string_literal},
      {TokenKind::Ident, G{grammar::kTrue}, &ExprParser::true_literal},
      {TokenKind::Ident, G{grammar::kFalse}, &ExprParser::false_literal},
      {TokenKind::Ident, G{grammar::kNull}, &ExprParser::null_literal},
      {TokenKind::Param, G{}, &ExprParser::parameter},
      {TokenKind::Ident, G{}, &ExprParser::variable},
      {TokenKind::LParen, G{}, &ExprParser::parenthesized},
  };
  const size_t start = in_.pos();
  const SpannedToken* first = in_.peek();
  in_.offer_mismatch();
  if (!first) return nullptr;
  for (const Entry& alt : kAlternatives) {
    if (alt.first != first->token.kind) continue;
    if (!alt.kw[0].empty()) {
      bool spelled = false;
      for (std::string_view k : alt.kw)
        spelled = spelled || (!k.empty() && token_is_keyword(k, first->token));
      if (!spelled) continue;
    }
    if (ExprPtr e = (this->*alt.parse)()) return e;
    if (in_.aborted()) return nullptr;
    in_.rewind(start);
  }
  return nullptr;
}

// call_arguments := "(" (expression ("," expression)* ","?)? ")"
std::optional<std::vector<ExprPtr>> ExprParser::call_arguments() {
  if (!in_.accept(TokenKind::LParen)) return std::nullopt;
  auto args = collect_expression_list(in_, grammar::kCallArguments);
  if (!args || !in_.accept(TokenKind::RParen)) return std::nullopt;
  return args;
}

// dotted_call := name ("." name)+ call_arguments
ExprPtr ExprParser::dotted_call() {
  const Token* first = in_.accept_name();
  if (!first) return nullptr;
  auto rest = collect_labels(in_, TokenKind::Dot, 1);
  if (!rest) return nullptr;
  auto args = call_arguments();
  if (!args) return nullptr;
  return in_.check_height(build_namespaced_call(first->text, *rest, std::move(*args)));
}

// plain_call := name call_arguments
ExprPtr ExprParser::plain_call() {
  const Token* name = in_.accept_name();
  if (!name) return nullptr;
  auto args = call_arguments();
  if (!args) return nullptr;
  return node(Expr::FunctionCall{name->text, std::move(*args)});
}

// Integer; the smallest 64-bit value stands for the literal 2^63, which has
// a value only when negated.
ExprPtr ExprParser::integer_literal() {
  const Token* t = in_.accept_payload(TokenKind::Integer);
  if (!t) return nullptr;
  if (t->integer == std::numeric_limits<int64_t>::min())
    return node(Expr::FunctionCall{std::string(reserved::kNegMinInt), {}});
  return node(Expr::Literal{LiteralValue(t->integer)});
}

// Float
ExprPtr ExprParser::float_literal() {
  const Token* t = in_.accept_payload(TokenKind::Float);
  return t ? node(Expr::Literal{LiteralValue(t->number)}) : nullptr;
}

// Str
ExprPtr ExprParser::string_literal() {
  const Token* t = in_.accept_payload(TokenKind::Str);
  return t ? node(Expr::Literal{LiteralValue(t->text)}) : nullptr;
}

// "TRUE"
ExprPtr ExprParser::true_literal() {
  return in_.accept_keyword(grammar::kTrue) ? node(Expr::Literal{LiteralValue(true)}) : nullptr;
}

// "FALSE"
ExprPtr ExprParser::false_literal() {
  return in_.accept_keyword(grammar::kFalse) ? node(Expr::Literal{LiteralValue(false)}) : nullptr;
}

// "NULL"
ExprPtr ExprParser::null_literal() {
  return in_.accept_keyword(grammar::kNull) ? node(Expr::Literal{LiteralValue()}) : nullptr;
}

// Param
ExprPtr ExprParser::parameter() {
  const Token* t = in_.accept_payload(TokenKind::Param);
  return t ? in_.check_height(param_token_to_expr(*t)) : nullptr;
}

// name: a plain variable reference, the key empty.
ExprPtr ExprParser::variable() {
  const Token* name = in_.accept_name();
  return name ? node(Expr::Prop{name->text, {}}) : nullptr;
}

// parenthesized := "(" expression ")"; a comparison keeps its parentheses
// as "__grouped__".
ExprPtr ExprParser::parenthesized() {
  if (!in_.accept(TokenKind::LParen)) return nullptr;
  ExprPtr inner = expression(grammar::kLowestPower);
  if (!inner || !in_.accept(TokenKind::RParen)) return nullptr;
  return in_.check_height(wrap_grouped_comparison(std::move(inner)));
}

}  // namespace dadavid::cypher
