// The per-thread write overlay: the nodes and relationships that the write
// statement running on this thread has created or changed, with their labels,
// type, ends and properties as the statement has made them. Every entity read
// of the query engine consults it before storage, so a statement sees its own
// writes before they are committed.
//
// The overlay is present only while a statement body runs: the statement
// runner installs an empty one before the body (`reset_write_overlay`) and
// puts the previous one back afterwards (`set_write_overlay`), so nested
// statements leave the outer state as it was. Outside a body the inserts
// store nothing and the lookups find nothing.
//
// Property maps are JSON objects whose payload is shared by reference count,
// so a lookup hands out the map without copying it; nobody changes a map in
// place: a writer records a new one.
//
// Not here: the read-only query caches and the entity reads built on the
// overlay (the evaluator's evaluation context), the writes themselves.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/store/ids.h"
#include "json/value.h"

namespace dadavid::core {

struct GraphWriteTxn;

struct PendingNode {
  std::vector<std::string> labels;  // in the node's label order
  json::Value properties;           // an object
};

struct PendingEdge {
  std::string type_name;
  json::Value properties;  // an object
  NodeId start = 0;
  NodeId end = 0;
};

struct WriteOverlay {
  std::unordered_map<NodeId, PendingNode> nodes;
  std::unordered_map<EdgeId, PendingEdge> edges;
  // Deleted by the statement: a later read of their properties or labels
  // is an error, not the stored state from before the delete.
  std::unordered_set<NodeId> deleted_nodes;
  std::unordered_set<EdgeId> deleted_edges;
};

using WriteOverlayPtr = std::unique_ptr<WriteOverlay>;

// Takes the thread's overlay out (none when no body runs) and installs an
// empty one. The caller keeps what it got and hands it to `set_write_overlay`.
WriteOverlayPtr reset_write_overlay();
// Puts a kept overlay back, releasing the one in place.
void set_write_overlay(WriteOverlayPtr kept);

// Installs an empty overlay for one statement body and puts the previous one
// back when it goes out of scope, on every path.
class WriteOverlayScope {
 public:
  WriteOverlayScope() : kept_(reset_write_overlay()) {}
  ~WriteOverlayScope() { set_write_overlay(std::move(kept_)); }
  WriteOverlayScope(const WriteOverlayScope&) = delete;
  WriteOverlayScope& operator=(const WriteOverlayScope&) = delete;

 private:
  WriteOverlayPtr kept_;
};

// Inserts, each replacing an earlier record of the id; nothing happens when
// no statement body runs on this thread.
void cache_node_labels(NodeId node, std::vector<std::string> labels, json::Value props);
void cache_edge_type(EdgeId edge, NodeId start, NodeId end, std::string type_name,
                     json::Value props);

// Lookups: copies of the names, the shared map, or none.
std::optional<PendingNode> pending_node_lookup(NodeId node);
std::optional<PendingEdge> pending_edge_lookup(EdgeId edge);
// Only the shared properties; no copy of the label or type names.
std::optional<json::Value> pending_node_properties(NodeId node);
std::optional<json::Value> pending_edge_properties(EdgeId edge);
// The same without a copy: the overlay's own map, valid until the next
// insert on this thread; null when the overlay does not know the entity.
const json::Value* pending_node_properties_ref(NodeId node);
const json::Value* pending_edge_properties_ref(EdgeId edge);
// A count that changes whenever this thread's overlay does (an insert, an
// empty one installed, a kept one put back): a reader that keeps a map it
// found through the overlay knows by it whether that map still stands.
uint64_t write_overlay_version();
// Makes this thread's overlay slot (base/thread_storage.h).
void prepare_write_overlay_storage() noexcept;
// Whether the overlay knows the entity at all.
bool pending_node_known(NodeId node);
// Whether it knows any of the nodes, deleted ones included: the overlay is
// looked up once, not once per id, and most reads meet none.
bool any_pending_node(std::span<const NodeId> nodes);
bool pending_edge_known(EdgeId edge);

// After a DELETE: the entity is gone for the rest of the statement.
void note_node_deleted(NodeId node);
void note_edge_deleted(EdgeId edge);
// Whether the running statement deleted the entity.
bool pending_node_deleted(NodeId node);
bool pending_edge_deleted(EdgeId edge);

// After SET or REMOVE has replaced a stored map in `w`'s transaction: records
// the entity with its new map and its labels, or its type and ends, taken
// from the overlay when it knows the entity, else read in the transaction.
// Never fails: unreadable labels become an empty list; an edge that cannot
// be read is not recorded; a type without a catalog name gets the empty name.
void refresh_node_overlay(GraphWriteTxn& w, NodeId node, json::Value props);
void refresh_edge_overlay(GraphWriteTxn& w, EdgeId edge, json::Value props);

}  // namespace dadavid::core
