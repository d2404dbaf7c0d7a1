// The root rule: a single statement and its UNION steps, the check for
// user-written reserved calls, and the entry for one whole statement text.
#include "cypher/parser/statement_parser.h"

#include <algorithm>

#include "cypher/parser/keyword.h"
#include "cypher/parser/statement_grammar.h"
#include "cypher/parser/statement_impl.h"

namespace dadavid::cypher {
namespace {

struct UnionStep {
  bool all = false;
  StatementPtr right;
};

// Folds S1 (UNION S2 (UNION ALL S3 ...)) from the right, so the chain nests
// to the right as if each right side had been parsed with its own tail.
StatementPtr fold_union_chain(StatementPtr first, std::vector<UnionStep> steps) {
  if (steps.empty()) return first;
  StatementPtr right = std::move(steps.back().right);
  for (size_t i = steps.size() - 1; i > 0; --i) {
    right = std::make_unique<Statement>(
        Statement::Union{std::move(steps[i - 1].right), std::move(right), steps[i].all});
  }
  return std::make_unique<Statement>(
      Statement::Union{std::move(first), std::move(right), steps[0].all});
}

bool starts_reserved(std::string_view name) {
  return name.size() >= 2 && name[0] == '_' && name[1] == '_';
}

}  // namespace

// statement := single_statement ("UNION" "ALL"? single_statement)*
//
// The right side of each UNION is read by a loop rather than by the rule
// itself, so a chain costs no stack; a right side that does not parse gives
// its step up, the input going back before that UNION. Folding from the
// right builds the tree of the recursive reading, and the failures offered
// are the same: the recursive reading only repeats tests already made.
StatementPtr parse_statement(TokenInput& in) {
  StatementPtr first = parse_single_statement(in);
  if (!first) return nullptr;
  std::vector<UnionStep> steps;
  for (;;) {
    const size_t before_union = in.pos();
    if (!in.accept_keyword(grammar::kUnion)) {
      in.rewind(before_union);
      break;
    }
    const size_t before_all = in.pos();
    const bool all = in.accept_keyword(grammar::kAll);
    if (!all) in.rewind(before_all);
    StatementPtr right = parse_single_statement(in);
    if (!right) {
      in.rewind(before_union);
      break;
    }
    steps.push_back(UnionStep{all, std::move(right)});
  }
  return fold_union_chain(std::move(first), std::move(steps));
}

// A call is an Ident spelling its name, or its first dotted part, followed
// by "(" after the dotted parts; a name after "." is no first part, and the
// name after CALL is a procedure.
std::optional<SyntaxError> reserved_call_error(const TokenInput& in, size_t begin, size_t end) {
  const auto& tokens = in.tokens();
  end = std::min(end, tokens.size());
  for (size_t i = begin; i < end; ++i) {
    const Token& t = tokens[i].token;
    if (t.kind != TokenKind::Ident || !starts_reserved(t.text)) continue;
    if (i > begin && (tokens[i - 1].token.kind == TokenKind::Dot ||
                      token_is_keyword(grammar::kCall, tokens[i - 1].token)))
      continue;
    std::string name = t.text;
    size_t j = i + 1;
    while (j + 1 < end && tokens[j].token.kind == TokenKind::Dot &&
           tokens[j + 1].token.kind == TokenKind::Ident) {
      name.push_back('.');
      name += tokens[j + 1].token.text;
      j += 2;
    }
    if (j >= end || tokens[j].token.kind != TokenKind::LParen) continue;
    SyntaxError e;
    e.reason = "SyntaxError(UnknownFunction): unknown function: " + name;
    e.span = Span{tokens[i].span.start, tokens[j - 1].span.end};
    return e;
  }
  return std::nullopt;
}

Result<StatementPtr, std::vector<SyntaxError>> parse_statement(
    std::string_view text, const std::vector<SpannedToken>& tokens) {
  auto too_deep = [&] {
    SyntaxError e;
    e.reason = std::string(kNestingTooDeep);
    e.span = Span{0, text.size()};
    return std::vector<SyntaxError>{std::move(e)};
  };
  {
    TokenInput fast(text, tokens, /*recording=*/false);
    StatementPtr s = parse_statement(fast);
    if (fast.aborted()) return err(too_deep());
    if (s && fast.at_end()) {
      if (auto e = reserved_call_error(fast, 0, fast.pos()))
        return err(std::vector<SyntaxError>{std::move(*e)});
      return s;
    }
  }
  // The text fails: parse it again, keeping every failure, for the error.
  TokenInput in(text, tokens);
  StatementPtr s = parse_statement(in);
  if (in.aborted()) return err(too_deep());
  if (s) in.offer(in.pos(), ExpectedItem::end_of_input());
  return err(in.errors());
}

}  // namespace dadavid::cypher
