// `SnapshotRefs`: the four handle parts that snapshot upkeep works on. The
// background rebuild thread holds these parts by reference count while it
// runs (the handle's release cancels it and waits) and works through this
// view, as do the handle-level entry points.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/graph_handle.h"

namespace dadavid::core {

struct SnapshotRefs {
  const GraphStorage& storage;
  SnapshotState& state;
  MatricesSlot& slot;
  const std::atomic<uint32_t>& thread_count;

  static SnapshotRefs of(const GraphHandle& h) {
    return {*h.storage, *h.snapshot, *h.matrices, *h.thread_count};
  }
};

}  // namespace dadavid::core
