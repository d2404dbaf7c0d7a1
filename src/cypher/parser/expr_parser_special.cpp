// The atom's keyword forms: the counting star, quantifiers, CASE, the forms
// opened by "[" and "{", aggregates, percentiles, FILTER, EXTRACT and
// REDUCE. Each is given up whole at its first step that fails, and the atom
// goes on with its next alternative.
#include "cypher/parser/expr_builders.h"
#include "cypher/parser/expr_parser_impl.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/reserved_names.h"

namespace dadavid::cypher {

// An optional part keyword expression: dropped whole, with the input back
// before the keyword, when the expression does not follow.
ExprPtr ExprParser::keyword_part(std::string_view keyword) {
  const size_t start = in_.pos();
  if (!in_.accept_keyword(keyword)) return nullptr;
  ExprPtr e = expression(grammar::kLowestPower);
  if (!e) in_.rewind(start);
  return e;
}

// The same for "|" expression.
ExprPtr ExprParser::pipe_part() {
  const size_t start = in_.pos();
  if (!in_.accept(TokenKind::Pipe)) return nullptr;
  ExprPtr e = expression(grammar::kLowestPower);
  if (!e) in_.rewind(start);
  return e;
}

// count_star := "COUNT" "(" "*" ")"
ExprPtr ExprParser::count_star() {
  if (in_.accept_keyword(grammar::kCount) && in_.accept(TokenKind::LParen) &&
      in_.accept(TokenKind::Star) && in_.accept(TokenKind::RParen))
    return node(Expr::CountStar{});
  return nullptr;
}

// quantifier := ("ALL" | "ANY" | "NONE" | "SINGLE")
//               "(" name "IN" expression "WHERE" expression ")"
ExprPtr ExprParser::quantifier() {
  const grammar::KeywordValue<QuantifierKind>* kind = nullptr;
  for (const auto& q : grammar::kQuantifiers) {
    if (in_.accept_keyword(q.keyword)) {
      kind = &q;
      break;
    }
  }
  if (!kind || !in_.accept(TokenKind::LParen)) return nullptr;
  const Token* variable = in_.accept_name();
  if (!variable || !in_.accept_keyword(grammar::kIn)) return nullptr;
  ExprPtr list = expression(grammar::kLowestPower);
  if (!list || !in_.accept_keyword(grammar::kWhere)) return nullptr;
  ExprPtr predicate = expression(grammar::kLowestPower);
  if (!predicate || !in_.accept(TokenKind::RParen)) return nullptr;
  return node(Expr::Quantifier{kind->value, variable->text, std::move(list), std::move(predicate)});
}

// case_expression := "CASE" (&"WHEN" | expression)? case_arm+ ("ELSE" expression)? "END"
//
// A subject that does not parse is dropped, the input back after "CASE".
ExprPtr ExprParser::case_expression() {
  if (!in_.accept_keyword(grammar::kCase)) return nullptr;
  ExprPtr subject;
  if (!in_.peek_keyword(grammar::kWhen)) {
    const size_t after_case = in_.pos();
    subject = expression(grammar::kLowestPower);
    if (!subject) in_.rewind(after_case);
  }
  std::vector<CaseArm> arms;
  while (auto arm = parse_case_arm()) arms.push_back(std::move(*arm));
  if (arms.empty() || in_.aborted()) return nullptr;
  ExprPtr else_expr = keyword_part(grammar::kElse);
  if (!in_.accept_keyword(grammar::kEnd)) return nullptr;
  return node(Expr::Case{std::move(subject), std::move(arms), std::move(else_expr)});
}

// bracket_form := "[" bracket_expression
ExprPtr ExprParser::bracket_form() {
  if (!in_.accept(TokenKind::LBrack)) return nullptr;
  return parse_bracket_expression();
}

// map_literal := "{" (map_entry ("," map_entry)* ","?)? "}"
//
// Keys become string literals before their values, in written order; a key
// written twice gives two pairs.
ExprPtr ExprParser::map_literal() {
  if (!in_.accept(TokenKind::LBrace)) return nullptr;
  std::vector<ExprPtr> args;
  if (!collect_separated(in_, grammar::kMapEntries, [&] { return parse_map_entry(args); }) ||
      !in_.accept(TokenKind::RBrace))
    return nullptr;
  return node(Expr::FunctionCall{std::string(reserved::kMap), std::move(args)});
}

// aggregate_call := ("COUNT" | "SUM" | "AVG" | "MIN" | "MAX" | "COLLECT" | "STDEV" | "STDEVP")
//                   "(" "DISTINCT"? expression ")"
//
// DISTINCT, once read, is never given back: count(distinct) is not this
// form (and becomes a plain call of the variable distinct).
ExprPtr ExprParser::aggregate_call() {
  const grammar::KeywordValue<AggregateKind>* kind = nullptr;
  for (const auto& a : grammar::kAggregates) {
    if (in_.accept_keyword(a.keyword)) {
      kind = &a;
      break;
    }
  }
  if (!kind || !in_.accept(TokenKind::LParen)) return nullptr;
  const size_t before_distinct = in_.pos();
  const bool distinct = in_.accept_keyword(grammar::kDistinct);
  if (!distinct) in_.rewind(before_distinct);
  ExprPtr argument = expression(grammar::kLowestPower);
  if (!argument || !in_.accept(TokenKind::RParen)) return nullptr;
  return in_.check_height(build_aggregate_expr(AggregateFunction{kind->value, false, nullptr},
                                               distinct, std::move(argument)));
}

// percentile_call := ("PERCENTILEDISC" | "PERCENTILECONT") "(" expression "," expression ")"
ExprPtr ExprParser::percentile_call() {
  const grammar::KeywordValue<bool>* kind = nullptr;
  for (const auto& p : grammar::kPercentiles) {
    if (in_.accept_keyword(p.keyword)) {
      kind = &p;
      break;
    }
  }
  if (!kind || !in_.accept(TokenKind::LParen)) return nullptr;
  ExprPtr argument = expression(grammar::kLowestPower);
  if (!argument || !in_.accept(TokenKind::Comma)) return nullptr;
  ExprPtr percentile = expression(grammar::kLowestPower);
  if (!percentile || !in_.accept(TokenKind::RParen)) return nullptr;
  return in_.check_height(
      build_percentile_aggregate(kind->value, std::move(argument), std::move(percentile)));
}

// filter := "FILTER" "(" name "IN" expression "WHERE" expression ")"
ExprPtr ExprParser::filter_form() {
  if (!in_.accept_keyword(grammar::kFilter) || !in_.accept(TokenKind::LParen)) return nullptr;
  const Token* variable = in_.accept_name();
  if (!variable || !in_.accept_keyword(grammar::kIn)) return nullptr;
  ExprPtr list = expression(grammar::kLowestPower);
  if (!list || !in_.accept_keyword(grammar::kWhere)) return nullptr;
  ExprPtr predicate = expression(grammar::kLowestPower);
  if (!predicate || !in_.accept(TokenKind::RParen)) return nullptr;
  return in_.check_height(
      build_filter_comprehension(variable->text, std::move(list), std::move(predicate)));
}

// extract := "EXTRACT" "(" name "IN" expression ("WHERE" expression)? ("|" expression)? ")"
ExprPtr ExprParser::extract_form() {
  if (!in_.accept_keyword(grammar::kExtract) || !in_.accept(TokenKind::LParen)) return nullptr;
  const Token* variable = in_.accept_name();
  if (!variable || !in_.accept_keyword(grammar::kIn)) return nullptr;
  ExprPtr list = expression(grammar::kLowestPower);
  if (!list) return nullptr;
  ExprPtr predicate = keyword_part(grammar::kWhere);
  ExprPtr transform = pipe_part();
  if (in_.aborted() || !in_.accept(TokenKind::RParen)) return nullptr;
  return in_.check_height(build_list_comprehension(variable->text, std::move(list),
                                                   std::move(predicate), std::move(transform)));
}

// reduce := "REDUCE" "(" name "=" expression "," name "IN" expression "|" expression ")"
ExprPtr ExprParser::reduce_form() {
  if (!in_.accept_keyword(grammar::kReduce) || !in_.accept(TokenKind::LParen)) return nullptr;
  const Token* accumulator = in_.accept_name();
  if (!accumulator || !in_.accept(TokenKind::Eq)) return nullptr;
  ExprPtr initial = expression(grammar::kLowestPower);
  if (!initial || !in_.accept(TokenKind::Comma)) return nullptr;
  const Token* variable = in_.accept_name();
  if (!variable || !in_.accept_keyword(grammar::kIn)) return nullptr;
  ExprPtr list = expression(grammar::kLowestPower);
  if (!list || !in_.accept(TokenKind::Pipe)) return nullptr;
  ExprPtr step = expression(grammar::kLowestPower);
  if (!step || !in_.accept(TokenKind::RParen)) return nullptr;
  return in_.check_height(build_reduce_expr(accumulator->text, std::move(initial), variable->text,
                                            std::move(list), std::move(step)));
}

}  // namespace dadavid::cypher
