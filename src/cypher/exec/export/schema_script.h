// The text of schema.cypher and index.cypher: one CREATE INDEX or CREATE
// CONSTRAINT statement per line, every label, type and property name in
// backticks (a backtick inside doubled), so that any name reads back as
// itself and nothing of a name can end a statement or start another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/fts/fts_index.h"
#include "core/index/lookups.h"

namespace dadavid::cypher {

// "`" + name with each "`" doubled + "`".
std::string backtick_name(std::string_view name);

// Node definitions, then relationship definitions, in the given orders. A
// node definition of the plain kind writes nothing: node properties are
// indexed without one, and the node form of CREATE INDEX makes a full-text
// index instead. Definitions of an unknown kind write nothing either.
std::string schema_script(const std::vector<core::PropIndexInfo>& node_defs,
                          const std::vector<core::PropIndexInfo>& edge_defs);

// One CREATE INDEX line per full-text index; the language is not written.
std::string fulltext_script(const std::vector<core::TextIndexDef>& defs);

}  // namespace dadavid::cypher
