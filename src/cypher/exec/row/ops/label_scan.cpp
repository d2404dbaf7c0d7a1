// The label scan: the nodes of a label (or all nodes), optionally
// restricted to a set of ids, in ascending id order, 256 rows per pull. The
// id list is read once, on the first pull.
#include <algorithm>

#include "core/algo/node_listing.h"
#include "core/store/reads.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {
namespace {

// Inside a write statement the ids are listed through its transaction (the
// thread's read view), so nodes an earlier clause created are found too.
Result<std::vector<uint64_t>, std::string> scan_ids(const LabelScanState& s,
                                                    const core::GraphStorage& storage) {
  if (s.restriction) {
    // Restricted: the listed nodes alone are read, each tested for the
    // label, so the scan costs what the rows that restrict it bound.
    std::vector<uint64_t> ids(s.restriction->begin(), s.restriction->end());
    std::sort(ids.begin(), ids.end());
    if (!s.label) return ids;
    return core_text(core::filter_nodes_by_label(storage, ids, *s.label));
  }
  if (s.label) return core_text(core::nodes_with_label(storage, *s.label));
  return core_text(core::all_node_ids(storage));
}

}  // namespace

BatchResult pull_label_scan(LabelScanState& s, const PullContext& ctx) {
  if (!s.pending_ids) s.pending_ids = DADAVID_TRY(scan_ids(s, ctx.graph.store()));
  const std::vector<uint64_t>& ids = *s.pending_ids;
  const size_t n = std::min(kBatchRows, ids.size() - s.next_id);
  RowBatch batch = node_rows(std::span(ids).subspan(s.next_id, n), s.variable, ctx);
  s.next_id += n;
  return batch;
}

}  // namespace dadavid::cypher
