// The command statements, the forms without RETURN: the schema and CREATE
// statements, the short update forms, FOREACH, COPY, EXPORT DATABASE and
// IMPORT DATABASE.
#include "cypher/parser/clause_parser.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/parser/item_parser.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/schema_parser.h"
#include "cypher/parser/statement_grammar.h"
#include "cypher/parser/statement_impl.h"
#include "cypher/parser/statement_parser.h"

namespace dadavid::cypher {
namespace {

// match_delete := "MATCH" pattern_list where? "DETACH"? "DELETE" expression_list
//
// One MATCH with comma-separated patterns, unlike the SET and REMOVE forms.
StatementPtr match_delete_form(TokenInput& in) {
  if (!in.accept_keyword(grammar::kMatch)) return nullptr;
  Statement::MatchThenDelete s;
  auto patterns = parse_pattern_list(in);
  if (!patterns) return nullptr;
  s.patterns = std::move(*patterns);
  s.where_clause = parse_optional_where(in);
  const size_t before_detach = in.pos();
  s.detach = in.accept_keyword(grammar::kDetach);
  if (!s.detach) in.rewind(before_detach);
  if (!in.accept_keyword(grammar::kDelete)) return nullptr;
  auto targets = collect_expression_list(in, grammar::kStatementItems);
  if (!targets) return nullptr;
  s.targets = std::move(*targets);
  return finish_statement(std::move(s));
}

// merge := "MERGE" pattern merge_actions
StatementPtr merge_form(TokenInput& in) {
  auto pattern = parse_keyword_pattern(in, grammar::kMerge);
  if (!pattern) return nullptr;
  return finish_statement(
      Statement::Merge{build_merge_statement(std::move(*pattern), parse_merge_actions(in))});
}

// The keyword-led MATCH list and its WHERE, shared by SET and REMOVE.
bool match_prefix(TokenInput& in, MatchPart& out) {
  auto patterns = parse_keyword_pattern_list(in);
  if (!patterns) return false;
  out.patterns = std::move(*patterns);
  out.where_clause = parse_optional_where(in);
  return true;
}

// match_set := ("MATCH" pattern)+ where? "SET" set_items
StatementPtr match_set_form(TokenInput& in) {
  Statement::MatchThenSet s;
  if (!match_prefix(in, s) || !in.accept_keyword(grammar::kSet)) return nullptr;
  auto items = parse_set_items(in);
  if (!items) return nullptr;
  s.items = std::move(*items);
  return finish_statement(std::move(s));
}

// match_remove := ("MATCH" pattern)+ where? "REMOVE" remove_items
StatementPtr match_remove_form(TokenInput& in) {
  Statement::Remove s;
  if (!match_prefix(in, s) || !in.accept_keyword(grammar::kRemove)) return nullptr;
  auto groups = parse_remove_item_groups(in);
  if (!groups) return nullptr;
  s.items = flatten_remove_items(std::move(*groups));
  return finish_statement(std::move(s));
}

// The body of FOREACH, a whole statement, one nesting level deeper and off
// the end of the stack.
StatementPtr nested_statement(TokenInput& in) {
  TokenInput::NestingScope scope(in);
  if (!scope.ok()) return nullptr;
  StatementPtr body;
  if (!in.stack().run([&] { body = parse_statement(in); })) {
    in.abort_too_deep();
    return nullptr;
  }
  return body;
}

// foreach := "FOREACH" "(" name "IN" expression "|" statement ")"
//
// The body is always followed by ")", which no end check accepts, so it is
// the general query (or a UNION chain of them) read there.
StatementPtr foreach_form(TokenInput& in) {
  if (!in.accept_keyword(grammar::kForeach) || !in.accept(TokenKind::LParen)) return nullptr;
  const Token* variable = in.accept_name();
  if (!variable || !in.accept_keyword(grammar::kIn)) return nullptr;
  ExprPtr list = parse_expression(in);
  if (!list || !in.accept(TokenKind::Pipe)) return nullptr;
  StatementPtr body = nested_statement(in);
  if (!body || !in.accept(TokenKind::RParen)) return nullptr;
  Statement::Foreach s{variable->text, std::move(list), {}};
  s.body.reserve(1);
  s.body.push_back(std::move(*body));
  return finish_statement(std::move(s));
}

// with_options := "WITH" "{" property_entries "}"; nothing (input back before
// WITH) when any piece is missing.
std::optional<PropertyMap> optional_options(TokenInput& in) {
  const size_t start = in.pos();
  if (in.accept_keyword(grammar::kWith) && in.accept(TokenKind::LBrace)) {
    auto map = parse_property_map_entries(in);
    if (map && in.accept(TokenKind::RBrace)) return map;
  }
  in.rewind(start);
  return std::nullopt;
}

// copy := "COPY" name "FROM" Str with_options?
StatementPtr copy_form(TokenInput& in) {
  if (!in.accept_keyword(grammar::kCopy)) return nullptr;
  const Token* target = in.accept_name();
  if (!target || !in.accept_keyword(grammar::kFrom)) return nullptr;
  const Token* path = in.accept_payload(TokenKind::Str);
  if (!path) return nullptr;
  return finish_statement(Statement::Copy{target->text, path->text, optional_options(in)});
}

// export := "EXPORT" "DATABASE" Str with_options?
StatementPtr export_form(TokenInput& in) {
  if (!in.accept_keyword(grammar::kExport) || !in.accept_keyword(grammar::kDatabase))
    return nullptr;
  const Token* path = in.accept_payload(TokenKind::Str);
  if (!path) return nullptr;
  return finish_statement(Statement::ExportDatabase{path->text, optional_options(in)});
}

// import := "IMPORT" "DATABASE" Str
StatementPtr import_form(TokenInput& in) {
  if (!in.accept_keyword(grammar::kImport) || !in.accept_keyword(grammar::kDatabase))
    return nullptr;
  const Token* path = in.accept_payload(TokenKind::Str);
  if (!path) return nullptr;
  return finish_statement(Statement::ImportDatabase{path->text});
}

}  // namespace

// command_statement := create_statement | match_delete | merge | match_set
//                    | match_remove | foreach | drop_statement | copy
//                    | export | import
StatementPtr parse_command_statement(TokenInput& in) {
  using Form = StatementPtr (*)(TokenInput&);
  static constexpr Form kForms[] = {
      parse_create_statement, match_delete_form,    merge_form, match_set_form, match_remove_form,
      foreach_form,           parse_drop_statement, copy_form,  export_form,    import_form};
  const size_t start = in.pos();
  for (Form form : kForms) {
    if (StatementPtr s = form(in)) return s;
    in.rewind(start);
    if (in.aborted()) break;
  }
  return nullptr;
}

}  // namespace dadavid::cypher
