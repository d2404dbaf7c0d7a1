// Binding a procedure's result to the CALL clause's YIELD list: which
// output columns are selected, the names they are bound under, and the rows
// holding the selected values in selection order.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/procedures/procedure_result.h"

namespace dadavid::cypher {

using BoundNames = std::set<std::string, std::less<>>;

// `in_query` is false only for a standalone call (the query's one clause,
// no RETURN). `bound` holds the names the clauses before the CALL bound;
// a YIELD item may not rebind one of them, nor repeat an earlier item's.
// Without YIELD, and for a standalone YIELD *, every column is selected
// under its own name and nothing is compared with `bound`. The result is
// consumed: rows selected whole, in column order, are moved, not copied.
Result<ResolvedCall, std::string> bind_procedure_call(
    ProcedureResult result, const std::optional<std::vector<YieldItem>>& yields, bool yield_star,
    bool in_query, const BoundNames& bound);

}  // namespace dadavid::cypher
