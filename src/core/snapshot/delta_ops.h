// Recording committed structural changes in the pending delta. Each takes
// `delta_lock` briefly and never fails; writers call them after their commit,
// before releasing the writer lock.
#pragma once

#include "core/snapshot/snapshot_state.h"
#include "core/store/write_delta.h"

namespace dadavid::core {

void push_new_node(SnapshotState& st, NodeId node);
void push_added_edge(SnapshotState& st, NodeId src, NodeId dst);
void push_removed_edge(SnapshotState& st, NodeId src, NodeId dst);
// A change that only a full rebuild absorbs (a node deletion, a failed build).
void mark_needs_full_rebuild(SnapshotState& st);
// The structural part of a batch's or statement's delta; takes no lock when
// it holds nothing structural.
void push_write_delta(SnapshotState& st, const WriteDelta& delta);
void clear_pending_delta(SnapshotState& st);
// Takes the whole delta out, leaving it empty.
PendingDelta take_pending_delta(SnapshotState& st);
bool pending_delta_empty(SnapshotState& st);
bool pending_needs_full_rebuild(SnapshotState& st);

}  // namespace dadavid::core
