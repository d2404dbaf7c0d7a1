// Building a handle over a freshly opened storage.
#include "core/graph_handle.h"

namespace dadavid::core {

CoreResult<std::shared_ptr<GraphHandle>> open_graph(const std::string& path,
                                                    const OpenOptions& opts) {
  auto handle = std::make_shared<GraphHandle>();
  handle->storage = DADAVID_TRY(open_storage(path, opts));
  handle->write_lock = std::make_shared<std::recursive_mutex>();
  handle->thread_count = std::make_shared<std::atomic<uint32_t>>(0);
  handle->extensions = std::make_shared<Extensions>();
  return handle;
}

}  // namespace dadavid::core
