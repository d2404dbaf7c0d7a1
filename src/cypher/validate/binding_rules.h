// The binding-conflict rules: one name stands for one kind of thing (a
// value, a node, a relationship or a path) where it is bound. A name bound
// to a value may not appear in a pattern; across and within MATCH clauses a
// name may not be both a node and a relationship, or reuse a path's name;
// within one MATCH clause a relationship or path variable may not repeat.
#pragma once

#include <vector>

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/messages.h"

namespace dadavid::cypher {

msg::Check check_value_graph_conflicts(const Statement& s);
msg::Check check_match_bindings(const std::vector<Clause>& clauses);
msg::Check check_match_clause_bindings(const std::vector<Pattern>& patterns);
msg::Check check_match_clause_bindings(const std::vector<MatchClause>& clauses);

}  // namespace dadavid::cypher
