// The write overlay: one per thread, present while a statement body runs.
#include "core/overlay/write_overlay.h"

#include "core/store/catalog.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"

namespace dadavid::core {
namespace {

// Never shared between threads, so it needs no lock; an insert must not run
// while a lookup of the same thread still uses an entry, which holds because
// lookups hand out copies.
thread_local WriteOverlayPtr t_overlay;
// Every function here that replaces or fills this thread's overlay adds one, so equal values mean
// nothing changed in between. The count never goes back: a nested statement that resets and
// restores leaves it at least two higher, and a map kept from before it counts as stale although
// the same overlay is in place again.
thread_local uint64_t t_version = 0;

}  // namespace

WriteOverlayPtr reset_write_overlay() {
  // Moving out leaves the slot null, so the outer records are held only by the returned pointer
  // until they are put back.
  WriteOverlayPtr kept = std::move(t_overlay);
  t_overlay = std::make_unique<WriteOverlay>();
  ++t_version;
  return kept;
}

void set_write_overlay(WriteOverlayPtr kept) {
  // A null `kept`, which is what the outermost statement got from the reset, leaves the thread
  // without an overlay, and the inserts do nothing again.
  t_overlay = std::move(kept);
  ++t_version;
}

uint64_t write_overlay_version() {
  return t_version;
}

void prepare_write_overlay_storage() noexcept {
  (void)t_overlay.get();
}

void cache_node_labels(NodeId node, std::vector<std::string> labels, json::Value props) {
  if (!t_overlay) return;
  ++t_version;
  // The whole record is replaced, labels included, so a caller changing only properties must pass
  // the labels again, as `refresh_node_overlay` does. A deletion mark on the same id stays.
  t_overlay->nodes.insert_or_assign(node, PendingNode{std::move(labels), std::move(props)});
}

void cache_edge_type(EdgeId edge, NodeId start, NodeId end, std::string type_name,
                     json::Value props) {
  if (!t_overlay) return;
  ++t_version;
  t_overlay->edges.insert_or_assign(
      edge, PendingEdge{std::move(type_name), std::move(props), start, end});
}

std::optional<PendingNode> pending_node_lookup(NodeId node) {
  if (!t_overlay || t_overlay->nodes.empty()) return std::nullopt;
  auto it = t_overlay->nodes.find(node);
  if (it == t_overlay->nodes.end()) return std::nullopt;
  return it->second;
}

std::optional<PendingEdge> pending_edge_lookup(EdgeId edge) {
  if (!t_overlay || t_overlay->edges.empty()) return std::nullopt;
  auto it = t_overlay->edges.find(edge);
  if (it == t_overlay->edges.end()) return std::nullopt;
  return it->second;
}

// Null means the overlay has no record, while a node recorded with an empty map gives a non-null
// pointer. Deletion marks are not consulted.
const json::Value* pending_node_properties_ref(NodeId node) {
  if (!t_overlay || t_overlay->nodes.empty()) return nullptr;
  auto it = t_overlay->nodes.find(node);
  return it == t_overlay->nodes.end() ? nullptr : &it->second.properties;
}

const json::Value* pending_edge_properties_ref(EdgeId edge) {
  if (!t_overlay || t_overlay->edges.empty()) return nullptr;
  auto it = t_overlay->edges.find(edge);
  return it == t_overlay->edges.end() ? nullptr : &it->second.properties;
}

std::optional<json::Value> pending_node_properties(NodeId node) {
  if (const json::Value* p = pending_node_properties_ref(node)) return *p;
  return std::nullopt;
}

std::optional<json::Value> pending_edge_properties(EdgeId edge) {
  if (const json::Value* p = pending_edge_properties_ref(edge)) return *p;
  return std::nullopt;
}

bool pending_node_known(NodeId node) {
  return t_overlay && t_overlay->nodes.contains(node);
}

bool any_pending_node(std::span<const NodeId> nodes) {
  const WriteOverlay* overlay = t_overlay.get();
  // Both sets count, so a statement that has only deleted nodes still goes on to the loop.
  if (!overlay || (overlay->nodes.empty() && overlay->deleted_nodes.empty())) return false;
  for (NodeId node : nodes)
    if (overlay->nodes.contains(node) || overlay->deleted_nodes.contains(node)) return true;
  return false;
}

bool pending_edge_known(EdgeId edge) {
  return t_overlay && t_overlay->edges.contains(edge);
}

void note_node_deleted(NodeId node) {
  if (!t_overlay) return;
  ++t_version;
  // An existing record stays in `nodes`, so the lookups still find a deleted node; callers have to
  // ask `pending_node_deleted` as well.
  t_overlay->deleted_nodes.insert(node);
}

void note_edge_deleted(EdgeId edge) {
  if (!t_overlay) return;
  ++t_version;
  t_overlay->deleted_edges.insert(edge);
}

bool pending_node_deleted(NodeId node) {
  return t_overlay && !t_overlay->deleted_nodes.empty() && t_overlay->deleted_nodes.contains(node);
}

bool pending_edge_deleted(EdgeId edge) {
  return t_overlay && !t_overlay->deleted_edges.empty() && t_overlay->deleted_edges.contains(edge);
}

void refresh_node_overlay(GraphWriteTxn& w, NodeId node, json::Value props) {
  std::vector<std::string> labels;
  // The overlay comes first because storage may not show labels this statement has recorded. The
  // lookup returns a copy, so moving its labels out leaves the overlay's record intact until it is
  // replaced below.
  if (auto pending = pending_node_lookup(node)) {
    labels = std::move(pending->labels);
  } else if (auto stored = get_node_labels_in(w.storage(), w.txn, node); stored.ok()) {
    labels = std::move(stored).value();
  }
  cache_node_labels(node, std::move(labels), std::move(props));
}

void refresh_edge_overlay(GraphWriteTxn& w, EdgeId edge, json::Value props) {
  if (auto pending = pending_edge_lookup(edge)) {
    cache_edge_type(edge, pending->start, pending->end, std::move(pending->type_name),
                    std::move(props));
    return;
  }
  auto rec = get_edge_record(w.storage(), w.txn, edge);
  // A failed read and an absent edge both end here, with the overlay and its version unchanged.
  if (!rec.ok() || !*rec) return;
  std::string type_name;
  // The stored record holds only the type's id, so its name takes a second read, from the catalog.
  if (auto name = find_name_by_id(w.storage(), w.txn, kTypePrefix, (*rec)->edge_type);
      name.ok() && *name) {
    type_name = std::move(**name);
  }
  cache_edge_type(edge, (*rec)->src, (*rec)->dst, std::move(type_name), std::move(props));
}

}  // namespace dadavid::core
