// After-commit publication of a write. The generation moves first, so that
// a reader racing the rest already sees its derived data as stale; the
// count comes last because it may start a rebuild.
#include "core/snapshot/publish.h"

#include "core/columns/property_columns_cache.h"
#include "core/commit_sync.h"
#include "core/snapshot/delta_ops.h"
#include "core/snapshot/rebuild.h"

namespace dadavid::core {

namespace {

void note_ids(PropertyColumnsCache& cache, const std::vector<uint64_t>& ids, uint64_t txn) {
  if (!ids.empty()) cache.note_changed_ids(ids, txn);
}

// Deleted nodes or edges leave columns that no list of ids can mend, so
// those caches rebuild in full on their next read. `txn` is the committed
// transaction, so that a reader of an older state does not take them.
void note_column_changes(const GraphHandle& h, const WriteDelta& d, uint64_t txn) {
  if (d.needs_full_rebuild) {
    h.node_columns->invalidate_all(txn);
  } else {
    note_ids(*h.node_columns, d.new_nodes, txn);
    note_ids(*h.node_columns, d.changed_nodes, txn);
  }
  if (d.needs_full_rebuild || !d.removed_edges.empty()) {
    h.edge_columns->invalidate_all(txn);
  } else {
    note_ids(*h.edge_columns, d.new_edges, txn);
    note_ids(*h.edge_columns, d.changed_edges, txn);
  }
}

}  // namespace

void publish_write(const GraphHandle& h, const WriteDelta& delta, uint64_t change_count,
                   RebuildAfter rebuild) {
  if (change_count == 0 && delta.empty()) return;  // nothing a view holds has changed
  note_own_change(h);
  if (change_count > 0) h.snapshot->write_generation.fetch_add(change_count);
  note_column_changes(h, delta, own_write_txn(h));
  push_write_delta(*h.snapshot, delta);
  if (change_count > 0 && rebuild == RebuildAfter::Background) note_writes(h, change_count);
}

}  // namespace dadavid::core
