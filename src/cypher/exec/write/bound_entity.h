// What a bound variable names for the write clauses: a node or relationship
// id slot, or an entity value (a map marked "__Node__" or "__Edge__" with a
// non-negative integer "id", as UNWIND of a node list or a procedure yields
// it). Anything else names no entity.
#pragma once

#include <optional>
#include <string_view>

#include "cypher/value/row.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {

inline EntityRef slot_entity(const Slot& s) {
  switch (s.kind()) {
    case SlotKind::NodeId:
      return {EntityKind::Node, s.node_id()};
    case SlotKind::EdgeId:
      return {EntityKind::Relationship, s.edge_id()};
    case SlotKind::Value:
      return entity_id_of(s.value());
    default:
      return {};
  }
}

// The node that `name` is bound to in `b`, or none.
inline std::optional<uint64_t> bound_node_id(const Bindings& b,
                                             const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  auto it = b.find(*name);
  if (it == b.end()) return std::nullopt;
  EntityRef e = slot_entity(it->second);
  if (e.kind != EntityKind::Node) return std::nullopt;
  return e.id;
}

}  // namespace dadavid::cypher
