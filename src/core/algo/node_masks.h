// Node masks over the rows of one CSR snapshot (one byte per row, 1 for a
// member; an absent mask restricts nothing) and the per-row degree counts
// the grouped-degree and expansion-count operators are answered from,
// without enumerating any row of the pattern.
//
// Every kernel walks each stored edge once, in the snapshot's out
// direction, as (source s, target t, type): an outgoing degree counts s
// with far end t, an incoming degree counts t with far end s.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/csr/csr_snapshot.h"
#include "core/errors.h"
#include "core/graph_handle.h"

namespace dadavid::core {

using NodeMask = std::vector<uint8_t>;

// Rows whose node carries the label; none without a label name. Ids of the
// label unknown to the snapshot are ignored; an unknown label gives an
// all-zero mask.
CoreResult<std::optional<NodeMask>> label_node_mask(size_t n, const GraphStorage& s,
                                                    const CsrSnapshot& snap,
                                                    const std::optional<std::string>& label);

// Whether every node of the snapshot carries the label, so that its mask
// would restrict nothing: the label's node count equals the snapshot's.
// Sound when the count is read in the transaction the snapshot reflects
// (a query's own snapshot and reads).
CoreResult<bool> label_covers_snapshot(const GraphStorage& s, const CsrSnapshot& snap,
                                       std::string_view label);

// The label's mask where it matters for `rows` only (the bytes of other
// rows are unspecified): the label index probed for those nodes alone when
// they are few against the label's size, else read whole.
CoreResult<NodeMask> label_mask_for_rows(const GraphStorage& s, const CsrSnapshot& snap,
                                         const std::string& label, std::span<const uint32_t> rows);

// Sets a mask byte for each id the snapshot knows.
void mark_ids(NodeMask& mask, const CsrSnapshot& snap, std::span<const NodeId> ids);

// An edge-type filter: when set, only edges of `type`, or of one of the
// further alternatives in `more` (a hop written `[:A|B]`), count.
struct TypeFilter {
  bool active = false;
  EdgeTypeId type = 0;
  std::vector<EdgeTypeId> more;
  bool passes(uint32_t t) const {
    return !active || t == type ||
           (!more.empty() && std::find(more.begin(), more.end(), t) != more.end());
  }
};

// Adds 1 to counts[counted] (and sets seen[counted]) for each edge of the
// first `rows` source rows that passes the filter and the masks. The
// caller sizes and zeroes the outputs.
void count_degrees(const CsrSnapshot& snap, size_t rows, TypeFilter filter, bool incoming,
                   const NodeMask* counted_mask, const NodeMask* far_mask, std::span<uint8_t> seen,
                   std::span<uint64_t> counts);

// The same, counting only edges whose far end is in `members`; no seen
// flags.
void count_degrees_member_mask(const CsrSnapshot& snap, size_t rows, TypeFilter filter,
                               bool incoming, const NodeMask* counted_mask,
                               const NodeMask* far_mask, const NodeMask& members,
                               std::span<uint64_t> counts);

// Among the candidate rows, those whose node has a non-null value for
// `key`. None when there is no candidate or every candidate has one (no
// restriction needed). A few candidates are read from their records while
// the property columns are unbuilt; otherwise through the columns.
CoreResult<std::optional<NodeMask>> property_presence_mask(const GraphHandle& h,
                                                           const CsrSnapshot& snap,
                                                           const NodeMask& candidates,
                                                           std::string_view key);

}  // namespace dadavid::core
