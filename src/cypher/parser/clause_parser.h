// The clause grammar of a general query: one clause at a time (CALL ...
// YIELD, [OPTIONAL] MATCH, WITH, UNWIND, CREATE, MERGE, SET, [DETACH]
// DELETE, REMOVE), and the general query, a clause sequence with its
// RETURN, ORDER BY, SKIP and LIMIT tail, or that tail alone.
//
// Not here: the short statement forms and the commands, which the
// statement grammar tries before the general query (statement_parser.h).
#pragma once

#include <optional>
#include <vector>

#include "cypher/parser/ast_statement.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {

// One clause at the input's position; nothing when none starts there (the
// caller rewinds). RETURN, ORDER BY, SKIP, LIMIT and UNION are no clauses.
std::optional<Clause> parse_clause(TokenInput& in);

// merge_list := merge_item ("," merge_item)*, each item with its own MERGE.
std::optional<std::vector<MergeStatement>> parse_merge_clause(TokenInput& in);

// The general query; it stops at the first token that continues no clause
// or part of its tail and never looks at what follows.
std::optional<Statement::Query> parse_general_query(TokenInput& in);

// projection := "RETURN" "DISTINCT"? return_items, into the items and the
// distinct flag of `out`. A DISTINCT that matched is not given back: when the
// items fail after it, the projection fails.
bool parse_projection(TokenInput& in, ReturnPart& out);

// The tail of a projection after its items: [ORDER BY sort_items]
// [SKIP expression] [LIMIT expression], each optional on its own and only in
// this order. Shared by the general query and the short statement forms.
void parse_order_skip_limit(TokenInput& in, std::optional<OrderBy>& order_by, ExprPtr& skip,
                            ExprPtr& limit);

// The optional WHERE part: its condition in stored form, or nothing with the
// input back before "WHERE".
std::optional<WhereClause> parse_optional_where(TokenInput& in);

}  // namespace dadavid::cypher
