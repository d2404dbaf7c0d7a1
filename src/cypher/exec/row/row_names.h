// Reading and binding one name in many rows. Operators that touch the same
// name in every row of a batch look its slot up once per schema instead of
// hashing the name per row; the answers are exactly those of `row_get` and
// `row_set`.
#pragma once

#include <optional>
#include <string_view>

#include "cypher/value/row.h"

namespace dadavid::cypher {

class NameSlot {
 public:
  explicit NameSlot(std::string_view name) : name_(name) {}

  // `row_get`: the extras from the last entry back, then the bound schema
  // slot.
  const Slot* get(const Row& row) {
    if (!row.extras.empty()) return row_get(row, name_);
    resolve(row);
    if (!has_index_) return nullptr;
    const Slot& s = row.slots[index_];
    return s.bound() ? &s : nullptr;
  }

  // `row_set`: the schema slot when the schema registers the name, else the
  // extra entry.
  void set(Row& row, Slot slot) {
    resolve(row);
    if (has_index_) {
      row.slots[index_] = std::move(slot);  // row_slot_store, inline
    } else {
      row_set(row, name_, std::move(slot));
    }
  }

  std::string_view name() const noexcept { return name_; }

 private:
  void resolve(const Row& row) {
    if (resolved_ && row.schema.get() == schema_) return;
    schema_ = row.schema.get();
    std::optional<uint32_t> i = schema_ ? row_schema_lookup(*schema_, name_) : std::nullopt;
    has_index_ = i.has_value();
    index_ = i.value_or(0);
    resolved_ = true;
  }

  std::string_view name_;
  const RowSchema* schema_ = nullptr;
  uint32_t index_ = 0;
  bool has_index_ = false;
  bool resolved_ = false;
};

}  // namespace dadavid::cypher
