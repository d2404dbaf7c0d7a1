// Rows of the row pipeline: a fixed array of slots addressed through a
// schema that every row of one query shares, plus a few extra named entries
// for names the schema does not hold. A slot keeps graph elements as ids, so
// no property is read from storage until a result column or an expression
// needs it; copying a row of node slots copies numbers, never property maps.
//
// Also here: `Bindings`, the name-keyed form of a row used by the write path,
// pattern comprehensions and the evaluator over name maps.
//
// Not here: how a schema is derived from a plan (plan/row_schema_build.h),
// key texts of slots (keys.h), result values (the row pipeline).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "json/value.h"

namespace dadavid::cypher {

using Value = json::Value;

struct NodeIdSlot {
  uint64_t id = 0;
  friend bool operator==(const NodeIdSlot&, const NodeIdSlot&) = default;
};
struct EdgeIdSlot {
  uint64_t id = 0;
  friend bool operator==(const EdgeIdSlot&, const EdgeIdSlot&) = default;
};
using EdgeIdList = std::vector<uint64_t>;
struct Unbound {
  friend bool operator==(const Unbound&, const Unbound&) = default;
};

// The five slot kinds, in their fixed order. `Unbound` and a `Value` holding
// null differ everywhere: an unbound schema slot reads as absent, a null is
// present.
enum class SlotKind : uint8_t { Value, NodeId, EdgeId, EdgeIdList, Unbound };

class Slot {
 public:
  Slot() : v_(Unbound{}) {}
  Slot(Value v) : v_(std::move(v)) {}
  Slot(NodeIdSlot n) : v_(n) {}
  Slot(EdgeIdSlot e) : v_(e) {}
  Slot(EdgeIdList l) : v_(std::move(l)) {}

  static Slot node(uint64_t id) { return Slot(NodeIdSlot{id}); }
  static Slot edge(uint64_t id) { return Slot(EdgeIdSlot{id}); }

  SlotKind kind() const noexcept { return static_cast<SlotKind>(v_.index()); }
  bool bound() const noexcept { return kind() != SlotKind::Unbound; }

  const Value& value() const { return std::get<Value>(v_); }
  Value& value() { return std::get<Value>(v_); }
  uint64_t node_id() const { return std::get<NodeIdSlot>(v_).id; }
  uint64_t edge_id() const { return std::get<EdgeIdSlot>(v_).id; }
  const EdgeIdList& edge_ids() const { return std::get<EdgeIdList>(v_); }
  EdgeIdList& edge_ids() { return std::get<EdgeIdList>(v_); }

  friend bool operator==(const Slot& a, const Slot& b) { return a.v_ == b.v_; }

 private:
  std::variant<Value, NodeIdSlot, EdgeIdSlot, EdgeIdList, Unbound> v_;
};

// The variable names of one query in slot order. Built once per planned
// statement, then shared read-only by every row and operator of the query.
// Hashes names by their bytes, so a lookup by string_view builds no string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct RowSchema {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> index;
};
using RowSchemaPtr = std::shared_ptr<const RowSchema>;

// Appends `name` with the next slot number unless it is registered already.
void register_row_variable(RowSchema& schema, std::string_view name);
// The slot index of `name`, or none.
std::optional<uint32_t> row_schema_lookup(const RowSchema& schema, std::string_view name);

struct ExtraEntry {
  std::string name;
  Slot slot;  // never Unbound
};

struct Row {
  std::vector<ExtraEntry> extras;
  std::vector<Slot> slots;
  RowSchemaPtr schema;
};

using RowBatch = std::vector<Row>;
// Name-keyed rows: the write path, pattern comprehensions, the evaluator over
// name maps. Inserting a present name replaces its slot.
using Bindings = std::unordered_map<std::string, Slot>;

// A row of `schema` with every slot unbound and no extras.
Row new_row(RowSchemaPtr schema);
// The bound slot under `name`: the extras from the last entry back, then the
// schema slot when bound; none when absent.
const Slot* row_get(const Row& row, std::string_view name);
// Binds `name`: its schema slot when registered, else its extra entry (added
// at the end when new).
void row_set(Row& row, std::string_view name, Slot slot);
void row_slot_store(std::vector<Slot>& slots, uint32_t index, Slot slot);
// Exactly the names `row_get` finds, each with a copy of its slot.
Bindings row_to_bindings(const Row& row);

// Values are immutable with shared payloads, so a copy is observably a deep
// copy: no later change of one side reaches the other.
inline Value clone_value(const Value& v) {
  return v;
}
inline Slot clone_slot(const Slot& s) {
  return s;
}
inline Row clone_row(const Row& r) {
  return r;
}

}  // namespace dadavid::cypher
