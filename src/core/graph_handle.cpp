// Building a handle over a freshly opened storage, and its release order.
#include "core/graph_handle.h"

#include "core/columns/property_columns_cache.h"
#include "core/commit_sync.h"
#include "core/graphblas/graph_matrices.h"

namespace dadavid::core {

GraphHandle::~GraphHandle() {
  // A background rebuild stops at its next phase and lets go of the parts,
  // so the environment closes below, before the release returns, and the
  // directory can be opened again at once. A forked child that inherited
  // the handle has no such thread, whatever the copied control says.
  if (snapshot && storage && storage->env->in_this_process())
    snapshot->rebuild_control->cancel_and_wait();
  storage.reset();
  write_lock.reset();
  snapshot.reset();
  matrices.reset();
  node_columns.reset();
  edge_columns.reset();
  edge_stats.reset();
  hop_probes.reset();
  thread_count.reset();
  extensions.reset();
}

CoreResult<std::shared_ptr<GraphHandle>> open_graph(const std::string& path,
                                                    const OpenOptions& opts) {
  auto handle = std::make_shared<GraphHandle>();
  handle->storage = DADAVID_TRY(open_storage(path, opts));
  handle->write_lock = std::make_shared<std::recursive_mutex>();
  handle->snapshot = std::make_shared<SnapshotState>();
  handle->matrices = std::make_shared<MatricesSlot>();
  install_graphblas_builder(*handle->matrices);
  // Nothing is built yet, so the views account for every commit so far.
  const uint64_t opened_at = visible_last_txn(*handle->storage);
  handle->snapshot->clock->seen_txn.store(opened_at);
  handle->snapshot->clock->changed_txn.store(opened_at);
  handle->node_columns = std::make_shared<PropertyColumnsCache>(PropertyColumnsCache::Space::Nodes,
                                                                handle->snapshot->clock);
  handle->edge_columns = std::make_shared<PropertyColumnsCache>(PropertyColumnsCache::Space::Edges,
                                                                handle->snapshot->clock);
  handle->edge_stats = std::make_shared<EdgeStatsCache>();
  handle->hop_probes = std::make_shared<HopProbeCache>();
  handle->thread_count = std::make_shared<std::atomic<uint32_t>>(0);
  handle->extensions = std::make_shared<Extensions>();
  return handle;
}

}  // namespace dadavid::core
