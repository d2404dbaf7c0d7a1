// Candidates of the fused expand-filter.
#include "cypher/exec/row/expand/expand_candidate.h"

#include "cypher/exec/row/expand/expand_support.h"
#include "cypher/exec/row/expand/expansion.h"

namespace dadavid::cypher {

// Resumes at `pos_`, which advances before either test, so a rejected pair is not looked at again
// and the next call starts after the last accepted one. Once the pairs run out, further calls keep
// returning none.
std::optional<ExpandCandidate> ExpandCandidates::next() {
  while (pos_ < pairs_.size()) {
    const HopPair p = pairs_[pos_++];
    if (edge_bound_in_row(row_, unique_rels_, p.edge)) continue;
    if (!target_check(row_, dst_var_).accepts(p.neighbour)) continue;
    return ExpandCandidate{std::string(rel_var_), Slot::edge(p.edge), std::string(dst_var_),
                           Slot::node(p.neighbour)};
  }
  return std::nullopt;
}

}  // namespace dadavid::cypher
