// The expression grammar's rules, one member function per rule, spread over
// the expr_parser*.cpp files by topic. Internal to those files.
//
// A rule returns its node, or null when it does not apply; a rule that
// fails may leave the input anywhere and its caller rewinds. Every node is
// made through `node()`, which applies the nesting limit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/expr_grammar.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {

class ExprParser {
 public:
  explicit ExprParser(TokenInput& in) : in_(in) {}

  // expr_parser.cpp: the precedence loop and the accessor chain.
  ExprPtr expression(int32_t min_power);

 private:
  ExprPtr expression_here(int32_t min_power);
  ExprPtr optional_expression();
  ExprPtr primary();
  ExprPtr accessor_chain(ExprPtr left);
  struct BracketAccess {
    bool slice = false;
    ExprPtr first;   // the index, or the slice's start
    ExprPtr second;  // the slice's end
  };
  bool bracket_access(BracketAccess& out);
  ExprPtr label_step(ExprPtr left, const std::string& label,
                     std::optional<std::string>& chain_variable);

  // expr_parser_operators.cpp: postfix and infix operators.
  ExprPtr operator_loop(ExprPtr left, int32_t min_power);
  bool postfix_is_null(ExprPtr& left, int32_t min_power);
  bool infix(const grammar::InfixOperator& op, ExprPtr& left, int32_t min_power);
  bool match_operator_text(const grammar::InfixOperator& op, BinaryOperator& chosen);
  static bool can_begin(const grammar::InfixOperator& op, const Token& t);
  static bool may_begin_operator(const Token& t);

  // expr_parser_atoms.cpp: the atom and its plain alternatives.
  ExprPtr parse_atom();
  ExprPtr dotted_call();
  ExprPtr plain_call();
  ExprPtr integer_literal();
  ExprPtr float_literal();
  ExprPtr string_literal();
  ExprPtr true_literal();
  ExprPtr false_literal();
  ExprPtr null_literal();
  ExprPtr parameter();
  ExprPtr variable();
  ExprPtr parenthesized();
  std::optional<std::vector<ExprPtr>> call_arguments();

  // expr_parser_special.cpp: the keyword forms.
  ExprPtr count_star();
  ExprPtr quantifier();
  ExprPtr case_expression();
  ExprPtr bracket_form();
  ExprPtr map_literal();
  ExprPtr aggregate_call();
  ExprPtr percentile_call();
  ExprPtr filter_form();
  ExprPtr extract_form();
  ExprPtr reduce_form();
  ExprPtr keyword_part(std::string_view keyword);
  ExprPtr pipe_part();

  // expr_parser_brackets.cpp: what follows a "[" in an atom.
  ExprPtr parse_bracket_expression();
  ExprPtr pattern_comprehension();
  ExprPtr list_comprehension();
  ExprPtr list_literal();

  // expr_parser_items.cpp: CASE arms and map entries.
  std::optional<CaseArm> parse_case_arm();
  bool parse_map_entry(std::vector<ExprPtr>& args);

  ExprPtr node(Expr::Node n);

  TokenInput& in_;
};

}  // namespace dadavid::cypher
