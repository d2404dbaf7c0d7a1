// `GraphHandle`: the open database that every store, index, query, search
// and algorithm operation receives. Its parts are shared separately so a
// background thread or a long reader can keep alive exactly what it uses.
//
// This holds the parts the graph store needs today: the storage, the writer
// lock, the thread-count setting and the extensions map. The derived views
// (snapshot state, matrices, property columns, planner caches) join it as
// they are built.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/errors.h"
#include "core/store/storage.h"

namespace dadavid::core {

// Extension states keyed by their kind; the vector index lives here.
struct Extensions {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<void>> states;
};

struct GraphHandle {
  std::shared_ptr<GraphStorage> storage;
  // Reentrant so that a write running other writes on its own thread does
  // not block itself.
  std::shared_ptr<std::recursive_mutex> write_lock;
  // GraphBLAS thread setting; 0 resolves the default count.
  std::shared_ptr<std::atomic<uint32_t>> thread_count;
  std::shared_ptr<Extensions> extensions;

  const GraphStorage& store() const { return *storage; }
};

// Opens (creating when needed) the database in `path` and builds its handle.
CoreResult<std::shared_ptr<GraphHandle>> open_graph(const std::string& path,
                                                    const OpenOptions& opts = {});

}  // namespace dadavid::core
