// The statement sequence driver.
#include "cypher/entry/statement_driver.h"

#include "cypher/entry/unsupported_forms.h"
#include "cypher/parser/statement_parser.h"
#include "cypher/parser/syntax_error.h"
#include "cypher/parser/token_input.h"
#include "cypher/validate/prepare.h"
#include "cypher/validate/validate.h"

namespace dadavid::cypher {
namespace {

// The opening words of a statement's text, for naming it in a failure: its
// first words with runs of white space as one space, cut at a word after
// about 40 bytes.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string statement_head(std::string_view text) {
  constexpr size_t kHeadBytes = 40;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && !is_ascii_space(text[end])) ++end;
    if (end == i) break;
    if (!out.empty()) {
      if (out.size() + 1 + (end - i) > kHeadBytes) {
        out += " ...";
        break;
      }
      out += ' ';
    }
    out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// statements := statement? (";"+ statement?)*   -- no ";" before the first
//
// Reads the whole sequence on `in`. Returns the statements, and in `heads`
// (when given) the opening words of each; whether every token was used is
// the caller's question.
std::vector<StatementPtr> read_sequence(TokenInput& in, std::vector<std::string>* heads = nullptr) {
  std::vector<StatementPtr> out;
  for (;;) {
    const size_t start = in.pos();
    if (!out.empty()) {
      if (!in.accept(TokenKind::Semi)) {
        in.rewind(start);
        break;
      }
      while (in.accept(TokenKind::Semi)) {
      }
    }
    const size_t before = in.pos();
    StatementPtr s = parse_statement(in);
    if (!s) {
      // After separators the statement may be missing: they stay used.
      in.rewind(out.empty() ? start : before);
      break;
    }
    if (heads && in.pos() > before) {
      const uint64_t from = in.span_at(before).start, to = in.span_at(in.pos() - 1).end;
      heads->push_back(statement_head(in.text().substr(from, to - from)));
    }
    out.push_back(std::move(s));
  }
  return out;
}

StatementPtr as_one_statement(std::vector<StatementPtr> statements,
                              std::vector<std::string> heads) {
  if (statements.size() == 1) return std::move(statements[0]);
  Statement::Pipeline p;
  p.statements.reserve(statements.size());
  for (StatementPtr& s : statements) p.statements.push_back(std::move(*s));
  if (heads.size() == p.statements.size()) p.heads = std::move(heads);
  return std::make_unique<Statement>(std::move(p));
}

CypherError too_deep() {
  return CypherError::parse(std::string(kNestingTooDeep));
}

}  // namespace

Result<ParsedSequence, CypherError> parse_statement_sequence(
    std::string_view text, const std::vector<SpannedToken>& tokens) {
  {
    // Most texts parse: read them without keeping failures, and read again
    // with them only to explain a failure.
    TokenInput fast(text, tokens, /*recording=*/false);
    std::vector<std::string> heads;
    std::vector<StatementPtr> statements = read_sequence(fast, &heads);
    if (fast.aborted()) return err(too_deep());
    if (fast.at_end()) {
      if (auto e = reserved_call_error(fast, 0, tokens.size())) {
        const auto* message = std::get_if<std::string>(&e->reason);
        return err(CypherError::parse(message ? *message : render_syntax_error(*e)));
      }
      return ParsedSequence{as_one_statement(std::move(statements), std::move(heads)),
                            fast.peak_depth(), fast.peak_height()};
    }
  }
  TokenInput in(text, tokens);
  read_sequence(in);
  if (in.aborted()) return err(too_deep());
  if (!in.at_end()) in.offer(in.pos(), ExpectedItem::end_of_input());
  return err(CypherError::parse(with_unsupported_form_hint(tokens, in.furthest_error().span.start,
                                                           render_syntax_errors(in.errors()))));
}

std::optional<CypherError> prepare_and_validate(Statement& statement) {
  prepare_statement(statement);
  if (auto message = validate_statement(statement)) return CypherError::parse(std::move(*message));
  return std::nullopt;
}

Result<StatementPtr, CypherError> parse_tokens(std::string_view text,
                                               const std::vector<SpannedToken>& tokens) {
  auto parsed = parse_statement_sequence(text, tokens);
  if (!parsed.ok()) return err(std::move(parsed).error());
  StatementPtr statement = std::move(parsed.value().statement);
  if (auto e = prepare_and_validate(*statement)) return err(std::move(*e));
  return statement;
}

}  // namespace dadavid::cypher
