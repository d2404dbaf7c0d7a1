// The repeated items of CASE and of map literals: one arm or one entry per
// call, nothing consumed when it does not parse.
#include "cypher/parser/expr_builders.h"
#include "cypher/parser/expr_parser_impl.h"

namespace dadavid::cypher {

// case_arm := "WHEN" expression "THEN" expression
std::optional<CaseArm> ExprParser::parse_case_arm() {
  const size_t start = in_.pos();
  if (in_.accept_keyword(grammar::kWhen)) {
    if (ExprPtr when = expression(grammar::kLowestPower)) {
      if (in_.accept_keyword(grammar::kThen)) {
        if (ExprPtr then = expression(grammar::kLowestPower))
          return CaseArm{std::move(when), std::move(then)};
      }
    }
  }
  in_.rewind(start);
  return std::nullopt;
}

// map_entry := name ":" expression
//
// Appends the key as a string literal, then the value. The comma before it
// is the list's (collect_separated).
bool ExprParser::parse_map_entry(std::vector<ExprPtr>& args) {
  const Token* key = in_.accept_name();
  if (!key || !in_.accept(TokenKind::Colon)) return false;
  ExprPtr value = expression(grammar::kLowestPower);
  if (!value) return false;
  args.push_back(make_literal(LiteralValue(key->text)));
  args.push_back(std::move(value));
  return true;
}

}  // namespace dadavid::cypher
