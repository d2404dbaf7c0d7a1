// What the seeks share: the conversion of a sought value to an index key,
// the stored values of the candidates an index returns, and the re-checks
// that keep exactly the candidates whose stored value matches (the index
// may return extra candidates, and 2 and 2.0 share one key).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "core/index/encoding.h"
#include "cypher/value/compare.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

using core::IndexScalar;

// Booleans, integers within signed 64 bits, floats (and larger integers as
// floats) and strings; none for null, lists and maps.
std::optional<IndexScalar> index_scalar_of_value(const Value& v);

struct Candidate {
  uint64_t id = 0;
  Value value;
};

// The stored value of `property` for each id, in id order. Read in one
// batch through the property columns; when that finds a node gone since the
// index was read, the values are read node by node instead and the gone
// nodes (and nodes without the property) are left out. Any other failure,
// an unreadable or undecodable record included, is the error.
Result<std::vector<Candidate>, std::string> fetch_candidate_values(const core::GraphHandle& graph,
                                                                   const std::vector<uint64_t>& ids,
                                                                   std::string_view property);

// The nodes (of `label`, of any label when empty) whose `property` equals
// `sought` as the `=` operator has it, for a sought value no index key
// holds (a list, a map): the index holds no such stored values either, so
// a seek for one reads every node it would have filtered instead, and
// finds what the filter it replaces finds.
Result<std::vector<uint64_t>, std::string> equal_nodes_by_scan(const core::GraphHandle& graph,
                                                               std::string_view label,
                                                               std::string_view property,
                                                               const Value& sought);

// Numbers by value (exactly for two signed 64-bit integers, else as
// doubles; NaN equals nothing); other values structurally.
bool index_value_equals(const Value& a, const Value& b);
// The same order for numbers; `compare_values` otherwise.
Ordering index_value_compare(const Value& a, const Value& b);

}  // namespace dadavid::cypher
