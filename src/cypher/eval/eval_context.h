// The per-thread evaluation context and the entity reads built on it.
//
// Expressions read graph entities by id. Two per-thread parts stand between
// those reads and storage:
// - the write overlay (core/overlay/write_overlay.h): what the running write
//   statement created or changed, consulted first by every read;
// - the entity caches: the property maps decoded during the running
//   read-only query, so that a query touching one entity many times decodes
//   its stored record once.
// Property maps are shared values: a read hands out the map without copying.
//
// Lifecycle, driven by the statement runners: a read-only query runs inside
// an `EntityCachesScope` (fresh caches, the previous ones put back after); a
// writing statement inside a `core::WriteOverlayScope` with no caches. Nested
// statements therefore leave the outer state as it was. The context is never
// shared between threads and needs no lock.
//
// Not here: the property-column reads of single properties (core/columns),
// which the evaluator calls directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/overlay/write_overlay.h"
#include "core/store/records.h"
#include "core/store/storage.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct EntityCaches {
  std::unordered_map<uint64_t, Value> node_cache;
  std::unordered_map<uint64_t, Value> edge_cache;
};

// Moves `caches` (present or absent) into the thread's context, releasing
// the pair that was there.
void install_entity_caches(std::optional<EntityCaches> caches);
// Takes the thread's caches out, leaving none.
std::optional<EntityCaches> take_entity_caches();
// Makes the calling thread's (empty) cache slot (base/thread_storage.h).
void prepare_entity_cache_storage() noexcept;

// Fresh, empty caches for one read-only query; the kept ones go back when
// the scope ends.
class EntityCachesScope {
 public:
  EntityCachesScope() : kept_(take_entity_caches()) { install_entity_caches(EntityCaches{}); }
  ~EntityCachesScope() { install_entity_caches(std::move(kept_)); }
  EntityCachesScope(const EntityCachesScope&) = delete;
  EntityCachesScope& operator=(const EntityCachesScope&) = delete;

 private:
  std::optional<EntityCaches> kept_;
};

// The statement runners' names for the overlay's lifecycle: before the body
// of a writing statement the thread's overlay is taken out and an empty one
// installed; afterwards the kept one is put back.
inline core::WriteOverlayPtr reset_eval_context() {
  return core::reset_write_overlay();
}
inline void set_eval_context(core::WriteOverlayPtr kept) {
  core::set_write_overlay(std::move(kept));
}

// The overlay's lookups, for the evaluator and the functions.
using core::pending_edge_lookup;
using core::pending_edge_properties;
using core::pending_node_lookup;
using core::pending_node_properties;

using EntityRead = Result<std::optional<Value>, std::string>;

// The properties of a node or relationship already at hand (the overlay,
// then the cache), without a copy: valid until this thread's context
// changes, so use them at once. Null when a read would go to storage.
const Value* node_properties_at_hand(uint64_t id);
const Value* edge_properties_at_hand(uint64_t id);

// A node's properties: the overlay, then the cache, then the stored record
// (decoded once and cached when caches are present). None: no such node.
// Errors: a store failure as the store error's text, an undecodable record
// as the decoder's text (nothing cached, so the next read tries again).
EntityRead load_node_properties(const core::GraphStorage& s, uint64_t id);
EntityRead load_edge_properties(const core::GraphStorage& s, uint64_t id);

// The relationship value {"__type__": "__Edge__", "id", "startNode",
// "endNode", "properties"}, from the overlay or the stored record (the edge
// cache is not used); "edge not found: " and the id when there is none.
Result<Value, std::string> make_edge_value(const core::GraphStorage& s, uint64_t id);
// The node value, properties read with `load_node_properties`; "node not
// found: " and the id when there is none.
Result<Value, std::string> make_node_value(const core::GraphStorage& s, uint64_t id);

// The stored record of a relationship, through the running statement's
// transaction when there is one; for a relationship the statement deleted,
// the record of the last commit (its value and type stay readable).
core::CoreResult<std::optional<core::EdgeRecord>> edge_record_of(const core::GraphStorage& s,
                                                                 uint64_t id);

// Fails with the deleted-entity message when the running statement deleted
// the node (or relationship): its properties and labels are gone for the
// rest of the statement, whatever the last commit still holds.
Result<void, std::string> check_not_deleted(bool is_node, uint64_t id);

// A node's label names in its label order: the overlay, else storage (an
// empty list for a node that does not exist).
Result<std::vector<std::string>, std::string> current_node_labels(const core::GraphStorage& s,
                                                                  uint64_t id);

}  // namespace dadavid::cypher
