// The operator loop: postfix IS [NOT] NULL and the infix operators of the
// operator table, symbolic and keyword alike.
#include "cypher/parser/expr_builders.h"
#include "cypher/parser/expr_parser_impl.h"

namespace dadavid::cypher {

// operator_loop := ( "IS" "NOT"? "NULL" | infix_operator expression(right power) )*
//
// Each pass tries the postfix test, then the infix alternatives in table
// order; the first that applies starts a new pass, and the loop ends when
// none does, with the input just after the left operand.
//
// Every pass tests the token after the left operand against operators it
// cannot begin (there is always one), so one failure offered here stands
// for all of those tests, and only the operators it can begin are tried.
ExprPtr ExprParser::operator_loop(ExprPtr left, int32_t min_power) {
  for (;;) {
    const SpannedToken* next = in_.peek();
    in_.offer_mismatch();
    if (in_.aborted()) return nullptr;
    if (!next || !may_begin_operator(next->token)) return left;
    if (next->token.kind == TokenKind::Ident && postfix_is_null(left, min_power)) {
      if (!left) return nullptr;
      continue;
    }
    bool applied = false;
    for (const auto& op : grammar::kInfixOperators) {
      if (can_begin(op, next->token) && infix(op, left, min_power)) {
        applied = true;
        break;
      }
    }
    if (in_.aborted()) return nullptr;
    if (!applied) return left;
  }
}

// Whether any postfix or infix operator can begin with `t`.
bool ExprParser::may_begin_operator(const Token& t) {
  static constexpr std::string_view kFirstWords[] = {
      grammar::kIs,   grammar::kIn,  grammar::kNot, grammar::kContains, grammar::kStarts,
      grammar::kEnds, grammar::kAnd, grammar::kXor, grammar::kOr,
  };
  switch (t.kind) {
    case TokenKind::Caret:
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::Percent:
    case TokenKind::Plus:
    case TokenKind::Minus:
    case TokenKind::Eq:
    case TokenKind::Ne:
    case TokenKind::Le:
    case TokenKind::Ge:
    case TokenKind::Lt:
    case TokenKind::Gt:
    case TokenKind::RegexEq:
      return true;
    case TokenKind::Ident:
      for (std::string_view w : kFirstWords)
        if (keyword_matches(t.text, w)) return true;
      return false;
    default:
      return false;
  }
}

// Whether the operator's first test passes on `t`.
bool ExprParser::can_begin(const grammar::InfixOperator& op, const Token& t) {
  using Text = grammar::InfixOperator::Text;
  switch (op.text) {
    case Text::Token:
      return t.kind == op.token;
    case Text::Comparison:
      for (const auto& c : grammar::kComparisonTokens)
        if (t.kind == c.token) return true;
      return false;
    case Text::Words:
      return token_is_keyword(op.words[0], t);
  }
  return false;
}

// postfix := "IS" "NOT"? "NULL", only when its power reaches the minimum
// (the power is checked before any keyword is read).
bool ExprParser::postfix_is_null(ExprPtr& left, int32_t min_power) {
  if (grammar::kIsNullPower < min_power) return false;
  const size_t start = in_.pos();
  if (in_.accept_keyword(grammar::kIs)) {
    const size_t after_is = in_.pos();
    const bool negated = in_.accept_keyword(grammar::kNot);
    if (!negated) in_.rewind(after_is);
    if (in_.accept_keyword(grammar::kNull)) {
      left = negated ? node(Expr::IsNotNull{std::move(left)}) : node(Expr::IsNull{std::move(left)});
      return true;
    }
  }
  in_.rewind(start);
  return false;
}

// The operator's text: its token, one of the comparison tokens (tested in
// table order), or its keywords over consecutive tokens.
bool ExprParser::match_operator_text(const grammar::InfixOperator& op, BinaryOperator& chosen) {
  using Text = grammar::InfixOperator::Text;
  chosen = op.op;
  switch (op.text) {
    case Text::Token:
      return in_.accept(op.token);
    case Text::Comparison:
      for (const auto& c : grammar::kComparisonTokens) {
        if (in_.accept(c.token)) {
          chosen = c.op;
          return true;
        }
      }
      return false;
    case Text::Words:
      for (std::string_view word : op.words) {
        if (word.empty()) break;
        if (!in_.accept_keyword(word)) return false;
      }
      return true;
  }
  return false;
}

// infix_operator expression(right power): the whole text is read first,
// then the left power is compared with the minimum, then the right operand
// is parsed. Any of the three failing declines: the input goes back to
// before the operator and the left operand is left as it was.
bool ExprParser::infix(const grammar::InfixOperator& op, ExprPtr& left, int32_t min_power) {
  const size_t start = in_.pos();
  BinaryOperator chosen;
  if (!match_operator_text(op, chosen) || op.left_power() < min_power) {
    in_.rewind(start);
    return false;
  }
  ExprPtr right = expression(op.right_power());
  if (!right) {
    in_.rewind(start);
    return false;
  }
  using Builds = grammar::InfixOperator::Builds;
  if (op.builds == Builds::Binary) {
    left = node(Expr::BinaryOp{chosen, std::move(left), std::move(right)});
  } else {
    std::vector<ExprPtr> args;
    args.push_back(std::move(left));
    args.push_back(std::move(right));
    left = node(Expr::FunctionCall{std::string(op.call), std::move(args)});
    if (left && op.builds == Builds::NegatedCall) left = node(Expr::Not{std::move(left)});
  }
  return left != nullptr;
}

}  // namespace dadavid::cypher
