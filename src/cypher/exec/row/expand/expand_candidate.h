// The candidate step of the fused expand-filter: walks the (relationship,
// neighbour) pairs of one source for one input row and yields each pair
// whose relationship is not bound under a uniqueness name and whose
// neighbour agrees with the row's destination binding, with the two
// bindings to add. Pairs that fail are skipped silently.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cypher/exec/row/expand/adjacency.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct ExpandCandidate {
  std::string rel_name;
  Slot rel;  // the relationship id
  std::string dst_name;
  Slot dst;  // the neighbour's node id
};

// Holds references to the row, the pairs and the names: they must outlive it.
class ExpandCandidates {
 public:
  ExpandCandidates(std::span<const HopPair> pairs, const Row& row,
                   const std::vector<std::string>& unique_rels, std::string_view dst_var,
                   std::string_view rel_var)
      : pairs_(pairs), row_(row), unique_rels_(unique_rels), dst_var_(dst_var), rel_var_(rel_var) {}

  // The next accepted pair, or none once they run out.
  std::optional<ExpandCandidate> next();

 private:
  std::span<const HopPair> pairs_;
  const Row& row_;
  const std::vector<std::string>& unique_rels_;
  std::string_view dst_var_;
  std::string_view rel_var_;
  size_t pos_ = 0;
};

inline std::optional<ExpandCandidate> next_expand_candidate(ExpandCandidates& c) {
  return c.next();
}

}  // namespace dadavid::cypher
