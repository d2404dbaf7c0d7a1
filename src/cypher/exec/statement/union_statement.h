// UNION and UNION ALL. The sides run as statements of their own through the
// dispatcher, left first, each under its own lock and transaction: a left
// side that wrote has committed before the right one starts, and a failing
// side ends the UNION without undoing the other.
//
// The column lists must be equal by position, byte for byte. Without ALL,
// rows whose values equal an earlier row's (1 and 1.0 are equal here) are
// removed, within one side too; the first stays. A chain mixing UNION and
// UNION ALL is refused before anything runs.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

// Whether any UNION of the chain has an ALL flag that differs from its
// parent's.
bool union_mixes_all(const Statement::Union& u);

// "[" each name in double quotes, joined by ", ", "]"; inside a name a
// quote or backslash gets a backslash, tab, CR, LF and NUL their escapes,
// other control characters "\u{hex}".
std::string render_column_list(const std::vector<std::string>& names);

bool string_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Appends the right side's rows to the left side's and de-duplicates unless
// `all`; fails on a column mismatch.
Result<QueryResult, std::string> combine_union_sides(QueryResult left, QueryResult right, bool all);

}  // namespace dadavid::cypher
