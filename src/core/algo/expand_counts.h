// Per-node counts of the last hop of a pattern: for each input node, how
// many of its edges in one direction pass the hop's filters, and how many
// of those reach a node that has a given property. Answered from one walk
// of the CSR snapshot instead of expanding the hop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/graph_handle.h"

namespace dadavid::core {

struct ExpandCountSpec {
  std::vector<std::string> labels;             // the far node carries all of them
  std::optional<std::string> type;             // only edges of this type
  std::optional<std::vector<NodeId>> far_ids;  // the far node is one of these
  std::optional<std::string> property_key;     // second count: far nodes with a value for it
  bool incoming = false;                       // count incoming edges (far node = source)
};

// One (edges, edges reaching a node with the property) pair per input id,
// in input order; (0, 0) for ids the snapshot does not know.
CoreResult<std::vector<std::pair<uint64_t, uint64_t>>> collapse_expand_counts(
    const GraphHandle& h, const std::vector<NodeId>& ids, const ExpandCountSpec& spec);

}  // namespace dadavid::core
