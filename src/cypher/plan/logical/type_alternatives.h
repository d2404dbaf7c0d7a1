// The relationship-type alternatives of a hop: the parser keeps `[:A|B]`
// as the one type text "A|B", which every reader of a hop's type splits
// here, so that no operator takes the joined text for a type's name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dadavid::cypher {

// A single type as written; with "|", each name trimmed and once, in the
// order written, empty names dropped (a repeated type would only repeat the
// same relationships).
std::vector<std::string> type_alternatives(const std::string& rel_type);

// Whether the type text names more than one type.
inline bool has_type_alternatives(const std::optional<std::string>& rel_type) {
  return rel_type && rel_type->find('|') != std::string::npos;
}

}  // namespace dadavid::cypher
