// The pre-pass that runs on every parsed statement before validation: in a
// WITH or RETURN list that holds the star item beside other items, the star
// becomes one plain variable item per variable in scope, in byte order of
// the names. A list that is the star alone is left as it is; later stages
// read it as "every variable".
#pragma once

#include <vector>

#include "cypher/parser/ast_statement.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {

void prepare_statement(Statement& s);
// Replaces each star item of a list of two or more items by the scope's
// names, sorted; an empty scope removes the star.
void expand_star_items(std::vector<ReturnItem>& items, const NameSet& scope);

}  // namespace dadavid::cypher
