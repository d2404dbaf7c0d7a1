// The expression grammar's entries, the precedence loop's prefix operators,
// remembered primaries and the accessor chain.
#include "cypher/parser/expr_parser.h"

#include "cypher/parser/expr_builders.h"
#include "cypher/parser/expr_parser_impl.h"
#include "cypher/parser/lexer.h"
#include "cypher/parser/reserved_names.h"

namespace dadavid::cypher {

ExprPtr parse_expression(TokenInput& in) {
  return ExprParser(in).expression(grammar::kLowestPower);
}

ExprPtr parse_expression(TokenInput& in, int32_t min_power) {
  return ExprParser(in).expression(min_power);
}

Result<ExprPtr, std::string> parse_expression(std::string_view text) {
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) return err(render_lex_errors(tokens.error()));
  return parse_expression_tokens(text, tokens.value());
}

Result<ExprPtr, std::string> parse_expression_tokens(std::string_view text,
                                                     const std::vector<SpannedToken>& tokens) {
  {
    TokenInput fast(text, tokens, /*recording=*/false);
    ExprPtr e = parse_expression(fast);
    if (fast.aborted()) return err(std::string(kNestingTooDeep));
    if (e && fast.at_end()) return e;
  }
  // The text fails: parse it again, keeping every failure, for the error.
  TokenInput in(text, tokens);
  ExprPtr e = parse_expression(in);
  if (e) in.offer(in.pos(), ExpectedItem::end_of_input());
  return err(render_syntax_errors(in.errors()));
}

ExprPtr ExprParser::node(Expr::Node n) {
  return in_.check_height(std::make_unique<Expr>(std::move(n)));
}

// Every nested expression passes here: the nesting limit, then the stack
// guard.
ExprPtr ExprParser::expression(int32_t min_power) {
  TokenInput::NestingScope scope(in_);
  if (!scope.ok()) return nullptr;
  ExprPtr result;
  if (!in_.stack().run([&] { result = expression_here(min_power); })) {
    in_.abort_too_deep();
    return nullptr;
  }
  return result;
}

// expression := "-" expression(38) operator_loop
//             | "NOT" expression(26) operator_loop
//             | primary operator_loop
ExprPtr ExprParser::expression_here(int32_t min_power) {
  const size_t start = in_.pos();
  ExprPtr left;
  if (in_.accept(TokenKind::Minus)) {
    if (ExprPtr operand = expression(grammar::kNegationPower))
      left = in_.check_height(build_negation(std::move(operand)));
    else
      in_.rewind(start);
  }
  if (!left && !in_.aborted()) {
    if (in_.accept_keyword(grammar::kNot)) {
      if (ExprPtr operand = expression(grammar::kNotPower))
        left = node(Expr::Not{std::move(operand)});
      else
        in_.rewind(start);
    }
  }
  if (!left) {
    if (in_.aborted()) return nullptr;
    left = primary();
    if (!left) return nullptr;
  }
  return operator_loop(std::move(left), min_power);
}

ExprPtr ExprParser::optional_expression() {
  const size_t start = in_.pos();
  ExprPtr e = expression(grammar::kLowestPower);
  if (!e) in_.rewind(start);
  return e;
}

// primary := atom accessor_chain
//
// Remembered per position: the result depends on the position alone, and
// repeating the tests of a parse that already ran offers nothing new.
ExprPtr ExprParser::primary() {
  const size_t start = in_.pos();
  TokenInput::MemoSlot& slot = in_.memo(start);
  if (slot.visits > 0 && !slot.ok) return nullptr;
  if (slot.tree) {
    in_.rewind(slot.end);
    return clone_expr(*slot.tree);
  }
  const bool keep = in_.should_keep(slot);
  ExprPtr e;
  {
    TokenInput::KeepScope scope(in_, keep);
    ExprPtr atom_expr = parse_atom();
    e = atom_expr ? accessor_chain(std::move(atom_expr)) : nullptr;
  }
  if (in_.aborted()) return nullptr;
  if (slot.visits == 0) {
    slot.visits = 1;
    slot.ok = e != nullptr;
    slot.end = static_cast<uint32_t>(in_.pos());
  } else if (e && keep) {
    slot.visits = 2;
    slot.tree = clone_expr(*e);
  }
  return e;
}

// accessor_chain := ( "." name | "[" bracket_access "]" | ":" name )*
ExprPtr ExprParser::accessor_chain(ExprPtr left) {
  // The variable of the label chain built by this chain's own label steps;
  // only such a chain is extended by a further label.
  std::optional<std::string> chain_variable;
  for (;;) {
    const size_t start = in_.pos();
    if (in_.accept(TokenKind::Dot)) {
      if (const Token* key = in_.accept_name()) {
        auto* prop = left->get_if<Expr::Prop>();
        if (prop && prop->key.empty())
          left = node(Expr::Prop{std::move(prop->variable), key->text});
        else
          left = node(Expr::Subscript{std::move(left), make_literal(LiteralValue(key->text))});
        chain_variable.reset();
        if (!left) return nullptr;
        continue;
      }
    }
    in_.rewind(start);
    if (in_.accept(TokenKind::LBrack)) {
      BracketAccess access;
      if (bracket_access(access) && in_.accept(TokenKind::RBrack)) {
        if (access.slice)
          left =
              node(Expr::Slice{std::move(left), std::move(access.first), std::move(access.second)});
        else
          left = node(Expr::Subscript{std::move(left), std::move(access.first)});
        chain_variable.reset();
        if (!left) return nullptr;
        continue;
      }
    }
    in_.rewind(start);
    if (in_.accept(TokenKind::Colon)) {
      if (const Token* label = in_.accept_name()) {
        left = label_step(std::move(left), label->text, chain_variable);
        if (!left) return nullptr;
        continue;
      }
    }
    in_.rewind(start);
    return left;
  }
}

// bracket_access := ".." expression?
//                 | expression ".." expression?
//                 | expression &any
//
// The second and third forms begin with the same expression; it is parsed
// once and kept when the "..", and so the second form, fails.
bool ExprParser::bracket_access(BracketAccess& out) {
  const size_t start = in_.pos();
  if (in_.accept(TokenKind::DotDot)) {
    out.slice = true;
    out.second = optional_expression();
    return true;
  }
  in_.rewind(start);
  ExprPtr first = expression(grammar::kLowestPower);
  if (!first) return false;
  const size_t after_first = in_.pos();
  if (in_.accept(TokenKind::DotDot)) {
    out.slice = true;
    out.first = std::move(first);
    out.second = optional_expression();
    return true;
  }
  in_.rewind(after_first);
  if (!in_.peek_any()) return false;
  out.first = std::move(first);
  return true;
}

// label step ":" name: a label test on a plain variable starts a chain,
// further labels of the same chain join it with AND, and a label on
// anything else tests the invalid-label marker, which validation rejects.
ExprPtr ExprParser::label_step(ExprPtr left, const std::string& label,
                               std::optional<std::string>& chain_variable) {
  if (const auto* prop = left->get_if<Expr::Prop>(); prop && prop->key.empty()) {
    chain_variable = prop->variable;
    return node(Expr::HasLabel{prop->variable, label});
  }
  if (!chain_variable) chain_variable = std::string(reserved::kInvalidLabelVariable);
  ExprPtr test = node(Expr::HasLabel{*chain_variable, label});
  if (!test) return nullptr;
  return node(Expr::BinaryOp{BinaryOperator::And, std::move(left), std::move(test)});
}

}  // namespace dadavid::cypher
