// What follows a "[" where an atom begins: a pattern comprehension, a list
// comprehension or a list literal, tried in that order with full rewinding,
// so "[x IN xs]" is always a comprehension and "[(x IN xs)]" a list.
#include "cypher/parser/expr_parser_impl.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/reserved_names.h"

namespace dadavid::cypher {

// bracket_expression := pattern_comprehension | list_comprehension | list_literal
//
// Entered just after the "["; on failure the atom rewinds to before it.
ExprPtr ExprParser::parse_bracket_expression() {
  const size_t start = in_.pos();
  if (ExprPtr e = pattern_comprehension()) return e;
  if (in_.aborted()) return nullptr;
  in_.rewind(start);
  if (ExprPtr e = list_comprehension()) return e;
  if (in_.aborted()) return nullptr;
  in_.rewind(start);
  return list_literal();
}

// pattern_comprehension := pattern ("WHERE" expression)? "|" expression "]"
ExprPtr ExprParser::pattern_comprehension() {
  auto pattern = parse_pattern(in_);
  if (!pattern || in_.aborted()) return nullptr;
  ExprPtr predicate = keyword_part(grammar::kWhere);
  if (in_.aborted() || !in_.accept(TokenKind::Pipe)) return nullptr;
  ExprPtr transform = expression(grammar::kLowestPower);
  if (!transform || !in_.accept(TokenKind::RBrack)) return nullptr;
  return node(Expr::PatternComprehension{std::make_unique<Pattern>(std::move(*pattern)),
                                         std::move(predicate), std::move(transform)});
}

// list_comprehension := name "IN" expression ("WHERE" expression)? ("|" expression)? "]"
ExprPtr ExprParser::list_comprehension() {
  const Token* variable = in_.accept_name();
  if (!variable || !in_.accept_keyword(grammar::kIn)) return nullptr;
  ExprPtr list = expression(grammar::kLowestPower);
  if (!list) return nullptr;
  ExprPtr predicate = keyword_part(grammar::kWhere);
  ExprPtr transform = pipe_part();
  if (in_.aborted() || !in_.accept(TokenKind::RBrack)) return nullptr;
  return node(Expr::ListComprehension{variable->text, std::move(list), std::move(predicate),
                                      std::move(transform)});
}

// list_literal := (expression ("," expression)* ","?)? "]"
ExprPtr ExprParser::list_literal() {
  auto elements = collect_expression_list(in_, grammar::kListElements);
  if (!elements || !in_.accept(TokenKind::RBrack)) return nullptr;
  return node(Expr::FunctionCall{std::string(reserved::kList), std::move(*elements)});
}

}  // namespace dadavid::cypher
