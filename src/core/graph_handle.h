// `GraphHandle`: the open database that every store, index, query, search
// and algorithm operation receives. It is made of ten parts, each shared by
// reference count, so that a background thread or a long reader can keep
// alive exactly the parts it uses: the background rebuild holds the storage,
// the snapshot state, the matrices slot and the thread-count setting while
// it runs, and the LMDB environment closes when the last of them is
// released. Releasing the handle stops a running rebuild and waits for it,
// so the environment is closed when the release returns.
//
// No part is replaced after construction (their contents change, the parts
// do not), and every part is safe to share between threads: the storage is
// read-only after open, the writer lock serializes writers, and each other
// part carries its own locks or atomics.
//
// A handle opened over existing data starts with the empty snapshot, no
// matrices, no property columns and no edge statistics; each is built by
// its first user.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/errors.h"
#include "core/snapshot/matrices_slot.h"
#include "core/snapshot/snapshot_state.h"
#include "core/stats/edge_stats.h"
#include "core/stats/hop_probe.h"
#include "core/store/storage.h"

namespace dadavid::core {

class PropertyColumnsCache;

// Extension states keyed by their kind; the vector index lives here.
struct Extensions {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<void>> states;
};

struct GraphHandle {
  std::shared_ptr<GraphStorage> storage;
  // Reentrant so that a write running other writes on its own thread does
  // not block itself. Held around every write transaction and its
  // after-commit publication.
  std::shared_ptr<std::recursive_mutex> write_lock;
  std::shared_ptr<SnapshotState> snapshot;
  std::shared_ptr<MatricesSlot> matrices;
  std::shared_ptr<PropertyColumnsCache> node_columns;
  std::shared_ptr<PropertyColumnsCache> edge_columns;
  std::shared_ptr<EdgeStatsCache> edge_stats;
  std::shared_ptr<HopProbeCache> hop_probes;
  // GraphBLAS thread setting; 0 resolves the default count. Written by
  // `set_thread_count` and read when matrices are built, without a lock.
  std::shared_ptr<std::atomic<uint32_t>> thread_count;
  std::shared_ptr<Extensions> extensions;

  GraphHandle() = default;
  GraphHandle(const GraphHandle&) = delete;
  GraphHandle& operator=(const GraphHandle&) = delete;
  // Stops and waits for a background rebuild, then drops the parts in
  // declaration order (members would otherwise go in reverse), storage first.
  ~GraphHandle();

  const GraphStorage& store() const { return *storage; }
};

// Opens (creating when needed) the database in `path` and builds its handle.
// Nothing is read: every derived view starts empty.
CoreResult<std::shared_ptr<GraphHandle>> open_graph(const std::string& path,
                                                    const OpenOptions& opts = {});

}  // namespace dadavid::core
