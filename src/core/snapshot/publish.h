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

// Whether the written-item count may start a background rebuild, or the
// writer rebuilds the snapshot itself right after (a bulk load): a
// background pass would then only hold the build lock the writer waits for
// and build the same snapshot twice.
enum class RebuildAfter : bool { Background = false, ByCaller = true };

void publish_write(const GraphHandle& h, const WriteDelta& delta, uint64_t change_count,
                   RebuildAfter rebuild = RebuildAfter::Background);

}  // namespace dadavid::core
