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
#include <new>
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

// The slots of one row. Rows of a few slots, the common case, keep them
// inside the row, so making, copying and dropping such a row allocates
// nothing; longer rows keep them on the heap. Reads like a vector of slots.
class SlotList {
 public:
  static constexpr uint32_t kInline = 4;

  SlotList() noexcept = default;
  SlotList(const SlotList& o) { copy_from(o); }
  SlotList(SlotList&& o) noexcept { take(o); }
  SlotList& operator=(const SlotList& o) {
    if (this != &o) {
      release();
      copy_from(o);
    }
    return *this;
  }
  SlotList& operator=(SlotList&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  ~SlotList() { release(); }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_t capacity() const noexcept { return cap_; }
  // The capacity held on the heap: none while the slots fit in the row.
  size_t heap_capacity() const noexcept { return on_heap() ? cap_ : 0; }
  Slot* data() noexcept { return data_; }
  const Slot* data() const noexcept { return data_; }
  Slot& operator[](size_t i) noexcept { return data_[i]; }
  const Slot& operator[](size_t i) const noexcept { return data_[i]; }
  Slot* begin() noexcept { return data_; }
  Slot* end() noexcept { return data_ + size_; }
  const Slot* begin() const noexcept { return data_; }
  const Slot* end() const noexcept { return data_ + size_; }

  // New slots are unbound.
  void resize(size_t n) {
    if (n > cap_) grow(n);
    for (size_t i = size_; i < n; ++i) new (data_ + i) Slot();
    for (size_t i = n; i < size_; ++i) data_[i].~Slot();
    size_ = static_cast<uint32_t>(n);
  }

  friend bool operator==(const SlotList& a, const SlotList& b) {
    if (a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i)
      if (!(a.data_[i] == b.data_[i])) return false;
    return true;
  }

 private:
  Slot* inline_slots() noexcept { return reinterpret_cast<Slot*>(inline_); }
  bool on_heap() const noexcept { return data_ != reinterpret_cast<const Slot*>(inline_); }
  void grow(size_t n) {
    Slot* heap = static_cast<Slot*>(::operator new(n * sizeof(Slot)));
    for (size_t i = 0; i < size_; ++i) {
      new (heap + i) Slot(std::move(data_[i]));
      data_[i].~Slot();
    }
    if (on_heap()) ::operator delete(data_);
    data_ = heap;
    cap_ = static_cast<uint32_t>(n);
  }
  void copy_from(const SlotList& o) {
    if (o.size_ > kInline) {
      data_ = static_cast<Slot*>(::operator new(o.size_ * sizeof(Slot)));
      cap_ = o.size_;
    }
    for (size_t i = 0; i < o.size_; ++i) new (data_ + i) Slot(o.data_[i]);
    size_ = o.size_;
  }
  void take(SlotList& o) noexcept {
    if (o.on_heap()) {
      data_ = o.data_;
      cap_ = o.cap_;
      o.data_ = o.inline_slots();
      o.cap_ = kInline;
    } else {
      for (size_t i = 0; i < o.size_; ++i) {
        new (data_ + i) Slot(std::move(o.data_[i]));
        o.data_[i].~Slot();
      }
    }
    size_ = o.size_;
    o.size_ = 0;
  }
  // Back to empty and inline.
  void release() noexcept {
    for (size_t i = 0; i < size_; ++i) data_[i].~Slot();
    if (on_heap()) ::operator delete(data_);
    data_ = inline_slots();
    cap_ = kInline;
    size_ = 0;
  }

  Slot* data_ = inline_slots();
  uint32_t size_ = 0;
  uint32_t cap_ = kInline;
  alignas(Slot) unsigned char inline_[kInline * sizeof(Slot)];
};

struct ExtraEntry {
  std::string name;
  Slot slot;  // never Unbound
};

struct Row {
  std::vector<ExtraEntry> extras;
  SlotList slots;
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
void row_slot_store(SlotList& slots, uint32_t index, Slot slot);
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
