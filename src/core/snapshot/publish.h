// Publishing a committed write to the handle's in-memory views: the write
// generation, the property-column caches and the snapshot's pending delta,
// then the written-item count that may start a background rebuild.
//
// Called after the commit and before the writer lock is released; it never
// fails, so a committed write is never reported as failed.
#pragma once

#include <cstdint>

#include "core/graph_handle.h"
#include "core/store/write_delta.h"

namespace dadavid::core {

void publish_write(const GraphHandle& h, const WriteDelta& delta, uint64_t change_count);

}  // namespace dadavid::core
