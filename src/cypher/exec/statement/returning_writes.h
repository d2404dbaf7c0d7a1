// The five short statement forms that write and then return rows. Each
// opens its own write scope.
// - CREATE ... RETURN creates its patterns and evaluates the RETURN items
//   once on the bindings they made; SKIP and LIMIT then cut that one row
//   (a value that is no positive integer skips nothing, and keeps nothing
//   for LIMIT); ORDER BY has nothing to order.
// - MATCH ... SET ... RETURN, MERGE ... RETURN and MATCH ... REMOVE ...
//   RETURN are rebuilt as a general query with the write clause and run by
//   the read driver inside the scope.
// - MATCH ... DELETE ... RETURN computes its rows first, as a read, then
//   matches again and deletes: the values returned are those from before
//   the delete.
// Results and failure texts as the read driver gives them; a begin or
// commit failure as the storage error's text.
#pragma once

#include <string>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

Result<QueryResult, std::string> run_create_pattern_return(const core::GraphHandle& graph,
                                                           const Statement::CreatePatternReturn& s,
                                                           const Value& params);
Result<QueryResult, std::string> run_match_then_set_return(const core::GraphHandle& graph,
                                                           const Statement::MatchThenSetReturn& s,
                                                           const Value& params);
Result<QueryResult, std::string> run_merge_return(const core::GraphHandle& graph,
                                                  const Statement::MergeReturn& s,
                                                  const Value& params);
Result<QueryResult, std::string> run_match_then_delete_return(
    const core::GraphHandle& graph, const Statement::MatchThenDeleteReturn& s, const Value& params);
Result<QueryResult, std::string> run_remove_return(const core::GraphHandle& graph,
                                                   const Statement::RemoveReturn& s,
                                                   const Value& params);

}  // namespace dadavid::cypher
