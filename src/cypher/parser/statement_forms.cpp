// A single statement: the five short forms that end in RETURN, the
// commands, the general query, in this order, and the end check that the
// short forms and the commands must pass.
#include "cypher/parser/clause_parser.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/parser/item_parser.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/statement_grammar.h"
#include "cypher/parser/statement_impl.h"

namespace dadavid::cypher {
namespace {

// return_tail := projection order_skip_limit
bool parse_return_tail(TokenInput& in, ReturnPart& out) {
  if (!parse_projection(in, out)) return false;
  parse_order_skip_limit(in, out.order_by, out.skip, out.limit);
  return true;
}

// match_prefix := keyword_pattern_list where?
bool parse_match_prefix(TokenInput& in, MatchPart& out) {
  auto patterns = parse_keyword_pattern_list(in);
  if (!patterns) return false;
  out.patterns = std::move(*patterns);
  out.where_clause = parse_optional_where(in);
  return true;
}

// create_return := "CREATE" pattern_list return_tail
StatementPtr create_return_form(TokenInput& in) {
  if (!in.accept_keyword(grammar::kCreate)) return nullptr;
  Statement::CreatePatternReturn s;
  auto patterns = parse_pattern_list(in);
  if (!patterns) return nullptr;
  s.patterns = std::move(*patterns);
  if (!parse_return_tail(in, s)) return nullptr;
  return finish_statement(std::move(s));
}

// match_set_return := match_prefix "SET" set_items return_tail
StatementPtr match_set_return_form(TokenInput& in) {
  Statement::MatchThenSetReturn s;
  if (!parse_match_prefix(in, s) || !in.accept_keyword(grammar::kSet)) return nullptr;
  auto items = parse_set_items(in);
  if (!items) return nullptr;
  s.items = std::move(*items);
  if (!parse_return_tail(in, s)) return nullptr;
  return finish_statement(std::move(s));
}

// match_delete_return := match_prefix "DETACH"? "DELETE" expression_list return_tail
StatementPtr match_delete_return_form(TokenInput& in) {
  Statement::MatchThenDeleteReturn s;
  if (!parse_match_prefix(in, s)) return nullptr;
  const size_t before_detach = in.pos();
  s.detach = in.accept_keyword(grammar::kDetach);
  if (!s.detach) in.rewind(before_detach);
  if (!in.accept_keyword(grammar::kDelete)) return nullptr;
  auto targets = collect_expression_list(in, grammar::kStatementItems);
  if (!targets) return nullptr;
  s.targets = std::move(*targets);
  if (!parse_return_tail(in, s)) return nullptr;
  return finish_statement(std::move(s));
}

// remove_return := match_prefix "REMOVE" remove_items return_tail
StatementPtr remove_return_form(TokenInput& in) {
  Statement::RemoveReturn s;
  if (!parse_match_prefix(in, s) || !in.accept_keyword(grammar::kRemove)) return nullptr;
  auto groups = parse_remove_item_groups(in);
  if (!groups) return nullptr;
  s.items = flatten_remove_items(std::move(*groups));
  if (!parse_return_tail(in, s)) return nullptr;
  return finish_statement(std::move(s));
}

// merge_return := "MERGE" pattern merge_actions return_tail
StatementPtr merge_return_form(TokenInput& in) {
  auto pattern = parse_keyword_pattern(in, grammar::kMerge);
  if (!pattern) return nullptr;
  Statement::MergeReturn s;
  s.merges.push_back(build_merge_statement(std::move(*pattern), parse_merge_actions(in)));
  if (!parse_return_tail(in, s)) return nullptr;
  return finish_statement(std::move(s));
}

}  // namespace

// end := &end_of_input | &";" | &"UNION"
bool at_statement_end(TokenInput& in) {
  const size_t at = in.pos();
  if (in.at_end()) return true;
  in.offer(at, ExpectedItem::end_of_input());
  if (in.accept(TokenKind::Semi)) {
    in.rewind(at);
    return true;
  }
  return in.peek_keyword(grammar::kUnion);
}

// single_statement := create_return end | match_set_return end
//                   | match_delete_return end | remove_return end
//                   | merge_return end | command_statement end
//                   | general_query
//
// Each alternative starts again at the statement's first token; nothing one
// of them read is reused by the next.
StatementPtr parse_single_statement(TokenInput& in) {
  using Form = StatementPtr (*)(TokenInput&);
  static constexpr Form kForms[] = {create_return_form,       match_set_return_form,
                                    match_delete_return_form, remove_return_form,
                                    merge_return_form,        parse_command_statement};
  const size_t start = in.pos();
  for (Form form : kForms) {
    StatementPtr s = form(in);
    if (s && at_statement_end(in)) return s;
    in.rewind(start);
    if (in.aborted()) return nullptr;
  }
  auto query = parse_general_query(in);
  if (!query) return nullptr;
  return finish_statement(std::move(*query));
}

}  // namespace dadavid::cypher
