// The node ids a plan's label scans may return, per variable: what a hash
// join hands the side it lowers after the other, apart from the heavier
// operator-state header.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace dadavid::cypher {

using NodeIdSet = std::unordered_set<uint64_t>;

// Variable name -> the node ids its label scans may return. Lowering only
// reads it; a hash join builds one from the rows of the side it runs first.
using ScanRestrictions = std::unordered_map<std::string, NodeIdSet>;

}  // namespace dadavid::cypher
