// The clause rule of a general query: its ten clause forms, tried in a fixed
// order from the clause's first token.
#include "cypher/parser/clause_parser.h"

#include "cypher/parser/expr_parser.h"
#include "cypher/parser/item_parser.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/statement_grammar.h"

namespace dadavid::cypher {
namespace {

// call := "CALL" name ("." name)* ("(" arguments ")")? ("YIELD" ("*" | yield_items))?
std::optional<Clause> call_clause(TokenInput& in) {
  // A failed rule may return with tokens consumed, here after a CALL without a name;
  // `parse_clause` rewinds before it tries the next rule.
  if (!in.accept_keyword(grammar::kCall)) return std::nullopt;
  const Token* first = in.accept_name();
  if (!first) return std::nullopt;
  Clause::Call call;
  call.name = first->text;
  const auto parts = collect_labels(in, TokenKind::Dot, 0);
  for (const auto& part : *parts) {
    call.name.push_back('.');
    call.name += part;
  }
  const size_t before_args = in.pos();
  std::optional<std::vector<ExprPtr>> args;
  // `args` ends up set only when the list and its closing parenthesis both matched. Otherwise the
  // input goes back before the opening parenthesis and the call still succeeds with
  // `implicit_args`, leaving the parenthesis to whoever reads on.
  if (in.accept(TokenKind::LParen)) {
    args = collect_expression_list(in, grammar::kCallArguments);
    if (args && !in.accept(TokenKind::RParen)) args.reset();
  }
  if (args) {
    call.args = std::move(*args);
  } else {
    in.rewind(before_args);
    call.implicit_args = true;
  }
  const size_t before_yield = in.pos();
  if (in.accept_keyword(grammar::kYield)) {
    if (in.accept(TokenKind::Star)) {
      call.yield_star = true;
    } else if (auto yields = parse_yield_items(in)) {
      call.yields = std::move(*yields);
    } else {
      // A YIELD with neither a star nor valid items is given back, so the clause ends before it
      // and the CALL itself still stands.
      in.rewind(before_yield);
    }
  } else {
    in.rewind(before_yield);
  }
  return Clause{std::move(call)};
}

// match := ("OPTIONAL" "MATCH" | "MATCH") pattern_list ("WHERE" expression)?
std::optional<Clause> match_clause(TokenInput& in) {
  const size_t start = in.pos();
  bool optional = in.accept_keyword(grammar::kOptional) && in.accept_keyword(grammar::kMatch);
  // An OPTIONAL without MATCH lands here as well; after the rewind the plain MATCH test meets
  // OPTIONAL again and the rule fails.
  if (!optional) {
    in.rewind(start);
    if (!in.accept_keyword(grammar::kMatch)) return std::nullopt;
  }
  auto patterns = parse_pattern_list(in);
  if (!patterns) return std::nullopt;
  std::vector<MatchClause> matches;
  matches.reserve(patterns->size());
  // Each pattern of the comma list becomes a MatchClause of its own: `MATCH (a), (b) WHERE c`
  // gives two entries under one shared condition.
  for (auto& p : *patterns) matches.push_back(MatchClause{std::move(p)});
  auto where = parse_optional_where(in);
  if (optional) return Clause{Clause::OptionalMatch{std::move(matches), std::move(where)}};
  return Clause{Clause::Match{std::move(matches), std::move(where)}};
}

// with := "WITH" "DISTINCT"? ("*" ("," with_items)? | with_items)
//         where? ("ORDER" "BY" sort_items)? ("SKIP" expression)?
//         ("LIMIT" expression)? where?
//
// A DISTINCT that matched is kept: WITH distinct alone is no clause.
std::optional<Clause> with_clause(TokenInput& in) {
  if (!in.accept_keyword(grammar::kWith)) return std::nullopt;
  Clause::With with;
  const size_t before_distinct = in.pos();
  with.distinct = in.accept_keyword(grammar::kDistinct);
  if (!with.distinct) in.rewind(before_distinct);
  if (in.accept(TokenKind::Star)) {
    with.items.push_back(make_star_item());
    const size_t after_star = in.pos();
    // Items after the star count only as a whole. If the list after the comma fails, the comma is
    // given back too and the star stands alone.
    std::optional<std::vector<ReturnItem>> rest;
    if (in.accept(TokenKind::Comma)) rest = parse_with_items(in);
    if (rest) {
      for (auto& item : *rest) with.items.push_back(std::move(item));
    } else {
      in.rewind(after_star);
    }
  } else {
    auto items = parse_with_items(in);
    if (!items) return std::nullopt;
    with.items = std::move(*items);
  }
  // This call takes a WHERE directly after the items, the later one a WHERE after the tail. `WITH
  // n LIMIT 5 WHERE n.x > 1` leaves `where_clause` absent and fills `where_after`; without a tail,
  // a single WHERE goes to `where_clause`.
  with.where_clause = parse_optional_where(in);
  parse_order_skip_limit(in, with.order_by, with.skip, with.limit);
  with.where_after = parse_optional_where(in);
  return Clause{std::move(with)};
}

// unwind := "UNWIND" expression "AS" name
std::optional<Clause> unwind_clause(TokenInput& in) {
  if (!in.accept_keyword(grammar::kUnwind)) return std::nullopt;
  ExprPtr e = parse_expression(in);
  if (!e || !in.accept_keyword(grammar::kAs)) return std::nullopt;
  const Token* variable = in.accept_name();
  if (!variable) return std::nullopt;
  return Clause{Clause::Unwind{std::move(e), variable->text}};
}

// create := "CREATE" pattern_list
std::optional<Clause> create_clause(TokenInput& in) {
  if (!in.accept_keyword(grammar::kCreate)) return std::nullopt;
  auto patterns = parse_pattern_list(in);
  if (!patterns) return std::nullopt;
  return Clause{Clause::Create{std::move(*patterns)}};
}

// merge := merge_item ("," merge_item)*
std::optional<Clause> merge_clause(TokenInput& in) {
  auto merges = parse_merge_clause(in);
  if (!merges) return std::nullopt;
  return Clause{Clause::Merge{std::move(*merges)}};
}

// set := "SET" set_items
std::optional<Clause> set_clause(TokenInput& in) {
  if (!in.accept_keyword(grammar::kSet)) return std::nullopt;
  auto items = parse_set_items(in);
  if (!items) return std::nullopt;
  return Clause{Clause::Set{std::move(*items)}};
}

// delete := "DETACH"? "DELETE" expression ("," expression)*
std::optional<Clause> delete_clause(TokenInput& in) {
  const size_t start = in.pos();
  const bool detach = in.accept_keyword(grammar::kDetach);
  if (!detach) in.rewind(start);
  // DETACH alone does not make this clause: DELETE must follow at once, and `detach` records which
  // form matched.
  if (!in.accept_keyword(grammar::kDelete)) return std::nullopt;
  auto targets = collect_expression_list(in, grammar::kStatementItems);
  if (!targets) return std::nullopt;
  return Clause{Clause::Delete{std::move(*targets), detach}};
}

// remove := "REMOVE" remove_items
std::optional<Clause> remove_clause(TokenInput& in) {
  if (!in.accept_keyword(grammar::kRemove)) return std::nullopt;
  auto groups = parse_remove_item_groups(in);
  if (!groups) return std::nullopt;
  return Clause{Clause::Remove{flatten_remove_items(std::move(*groups))}};
}

// merge_item := "MERGE" pattern merge_actions
std::optional<MergeStatement> parse_merge_item(TokenInput& in) {
  auto pattern = parse_keyword_pattern(in, grammar::kMerge);
  if (!pattern) return std::nullopt;
  // The pattern was parsed in a statement of its own above, so the actions are read after it
  // whatever order the call evaluates its arguments in.
  return build_merge_statement(std::move(*pattern), parse_merge_actions(in));
}

}  // namespace

// clause := call | match | with | unwind | create | merge | set | delete | remove
std::optional<Clause> parse_clause(TokenInput& in) {
  using Rule = std::optional<Clause> (*)(TokenInput&);
  static constexpr Rule kAlternatives[] = {call_clause,   match_clause,  with_clause,
                                           unwind_clause, create_clause, merge_clause,
                                           set_clause,    delete_clause, remove_clause};
  const size_t start = in.pos();
  for (Rule rule : kAlternatives) {
    if (auto clause = rule(in)) return clause;
    // Rules stop wherever they fail, so the next one needs the input back at the clause's start.
    // An aborted input ends the search early; the result is then the same nothing as for no match,
    // and a caller tells them apart through `aborted()`.
    in.rewind(start);
    if (in.aborted()) break;
  }
  return std::nullopt;
}

// merge_list := merge_item ("," merge_item)*
std::optional<std::vector<MergeStatement>> parse_merge_clause(TokenInput& in) {
  std::vector<MergeStatement> merges;
  // Returning false reports an item that did not parse; an item joins the list only once its
  // pattern and actions are read. On overall failure the items already collected are dropped.
  const bool ok = collect_separated(in, grammar::kStatementItems, [&] {
    auto m = parse_merge_item(in);
    if (!m) return false;
    merges.push_back(std::move(*m));
    return true;
  });
  if (!ok) return std::nullopt;
  return merges;
}

// where := "WHERE" expression
std::optional<WhereClause> parse_optional_where(TokenInput& in) {
  const size_t start = in.pos();
  if (in.accept_keyword(grammar::kWhere)) {
    // A WHERE whose expression fails is treated like no WHERE: the input returns before the
    // keyword and the caller gets nothing, not an error. In `match_clause` the MATCH then succeeds
    // without a condition and WHERE is left as the next token.
    if (ExprPtr condition = parse_expression(in)) return make_where_clause(std::move(condition));
  }
  in.rewind(start);
  return std::nullopt;
}

}  // namespace dadavid::cypher
