// The pending-delta operations, each one short critical section.
#include "core/snapshot/delta_ops.h"

#include <mutex>
#include <utility>

namespace dadavid::core {

namespace {

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

void push_new_node(SnapshotState& st, NodeId node) {
  std::lock_guard lock(st.delta_lock);
  st.delta.new_nodes.push_back(node);
}

void push_added_edge(SnapshotState& st, NodeId src, NodeId dst) {
  std::lock_guard lock(st.delta_lock);
  st.delta.added_edges.emplace_back(src, dst);
}

// Cancels no earlier add: adding and then removing (1, 2) leaves the pair in both lists, and
// sync_matrices settles it by re-reading storage.
void push_removed_edge(SnapshotState& st, NodeId src, NodeId dst) {
  std::lock_guard lock(st.delta_lock);
  st.delta.removed_edges.emplace_back(src, dst);
}

void mark_needs_full_rebuild(SnapshotState& st) {
  std::lock_guard lock(st.delta_lock);
  st.delta.needs_full_rebuild = true;
}

void push_write_delta(SnapshotState& st, const WriteDelta& d) {
  // A delta with only changed nodes or changed edges also returns here, since the pending delta
  // has no place for them.
  if (!d.needs_full_rebuild && d.new_nodes.empty() && d.added_edges.empty() &&
      d.removed_edges.empty())
    return;
  std::lock_guard lock(st.delta_lock);
  // Or-ed in, so a later patchable write cannot clear a rebuild that is still due.
  st.delta.needs_full_rebuild |= d.needs_full_rebuild;
  append(st.delta.new_nodes, d.new_nodes);
  append(st.delta.added_edges, d.added_edges);
  append(st.delta.removed_edges, d.removed_edges);
}

void clear_pending_delta(SnapshotState& st) {
  PendingDelta old = take_pending_delta(st);  // freed outside the lock
}

PendingDelta take_pending_delta(SnapshotState& st) {
  std::lock_guard lock(st.delta_lock);
  // Reading and emptying share one lock hold, so a concurrent push lands either in the returned
  // delta or in the fresh one.
  return std::exchange(st.delta, PendingDelta{});
}

bool pending_delta_empty(SnapshotState& st) {
  std::lock_guard lock(st.delta_lock);
  return st.delta.empty();
}

// The answer can be outdated once the lock is released, so sync_matrices tests the flag again on
// the delta it takes.
bool pending_needs_full_rebuild(SnapshotState& st) {
  std::lock_guard lock(st.delta_lock);
  return st.delta.needs_full_rebuild;
}

}  // namespace dadavid::core
