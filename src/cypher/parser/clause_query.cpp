// The general query: a clause sequence with an optional projection tail, or
// the tail alone after RETURN.
#include "cypher/parser/clause_parser.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/parser/item_parser.h"
#include "cypher/parser/statement_grammar.h"

namespace dadavid::cypher {
namespace {

// A plain MATCH first (not OPTIONAL MATCH) lends the query copies of its
// patterns and condition; the clause itself keeps its own.
void copy_leading_match(Statement::Query& q) {
  if (q.clauses.empty()) return;
  const auto* match = std::get_if<Clause::Match>(&q.clauses.front().node);
  if (!match) return;
  q.patterns.reserve(match->match_clauses.size());
  for (const auto& m : match->match_clauses) q.patterns.push_back(clone(m.pattern));
  if (match->where_clause) q.where_clause = clone(*match->where_clause);
}

// ExprPtr-valued optional part: keyword expression.
ExprPtr optional_keyword_expression(TokenInput& in, std::string_view keyword) {
  const size_t start = in.pos();
  if (in.accept_keyword(keyword)) {
    if (ExprPtr e = parse_expression(in)) return e;
  }
  in.rewind(start);
  return nullptr;
}

}  // namespace

// projection := "RETURN" "DISTINCT"? return_items
bool parse_projection(TokenInput& in, ReturnPart& out) {
  if (!in.accept_keyword(grammar::kReturn)) return false;
  const size_t before_distinct = in.pos();
  const bool distinct = in.accept_keyword(grammar::kDistinct);
  if (!distinct) in.rewind(before_distinct);
  auto items = parse_return_items(in);
  if (!items) return false;
  out.return_items = std::move(*items);
  out.distinct = distinct;
  return true;
}

// order_skip_limit := ("ORDER" "BY" sort_items)? ("SKIP" expression)? ("LIMIT" expression)?
void parse_order_skip_limit(TokenInput& in, std::optional<OrderBy>& order_by, ExprPtr& skip,
                            ExprPtr& limit) {
  const size_t start = in.pos();
  if (in.accept_keyword(grammar::kOrder) && in.accept_keyword(grammar::kBy)) {
    if (auto items = parse_sort_items(in)) order_by = OrderBy{std::move(*items)};
  }
  if (!order_by) in.rewind(start);
  skip = optional_keyword_expression(in, grammar::kSkip);
  limit = optional_keyword_expression(in, grammar::kLimit);
}

// general_query := clause+ projection? order_skip_limit
//                | projection order_skip_limit
//
// Once one clause has parsed the first form cannot fail: every later part
// is optional and is tried whether or not the one before it was written.
std::optional<Statement::Query> parse_general_query(TokenInput& in) {
  const size_t start = in.pos();
  Statement::Query q;
  for (;;) {
    const size_t before = in.pos();
    auto clause = parse_clause(in);
    if (!clause) {
      in.rewind(before);
      break;
    }
    q.clauses.push_back(std::move(*clause));
  }
  if (in.aborted()) return std::nullopt;
  if (!q.clauses.empty()) {
    const size_t before_return = in.pos();
    ReturnPart projection;
    if (parse_projection(in, projection)) {
      q.return_items = std::move(projection.return_items);
      q.distinct = projection.distinct;
    } else {
      in.rewind(before_return);
    }
  } else {
    in.rewind(start);
    if (!parse_projection(in, q)) return std::nullopt;
  }
  parse_order_skip_limit(in, q.order_by, q.skip, q.limit);
  copy_leading_match(q);
  return q;
}

}  // namespace dadavid::cypher
