// How the evaluator reads and binds names in each kind of row. The one
// difference between its two instances; everything else is shared.
#pragma once

#include <string>
#include <string_view>

#include "cypher/parser/ast_expr.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

template <class RowT>
struct RowAccess;

template <>
struct RowAccess<Row> {
  // The extras from the last entry back, then the schema slot when bound.
  static const Slot* lookup(const Row& row, std::string_view name) { return row_get(row, name); }
  // The same, with the slot where the expression node found the name last
  // time tried first (a schema holds each name once, so a slot whose name
  // matches is the name's slot): no hashing once the node has been
  // evaluated over a row of the same layout.
  static const Slot* lookup(const Row& row, std::string_view name, const EvalMemo& memo) {
    for (auto it = row.extras.rbegin(); it != row.extras.rend(); ++it)
      if (it->name == name) return &it->slot;
    if (!row.schema) return nullptr;
    const RowSchema& schema = *row.schema;
    uint32_t index = memo.load();
    if (index == 0 || index > schema.names.size() ||
        !json::detail::same_text(schema.names[index - 1], name)) {
      auto found = row_schema_lookup(schema, name);
      if (!found) return nullptr;
      index = *found + 1;
      memo.store(index);
    }
    const Slot& slot = row.slots[index - 1];
    return slot.bound() ? &slot : nullptr;
  }
  static void bind(Row& row, std::string_view name, Value v) {
    row_set(row, name, Slot(std::move(v)));
  }
  static Bindings to_bindings(const Row& row) { return row_to_bindings(row); }
};

template <>
struct RowAccess<Bindings> {
  static const Slot* lookup(const Bindings& b, std::string_view name) {
    auto it = b.find(std::string(name));
    return it == b.end() || !it->second.bound() ? nullptr : &it->second;
  }
  static const Slot* lookup(const Bindings& b, std::string_view name, const EvalMemo&) {
    return lookup(b, name);
  }
  static void bind(Bindings& b, std::string_view name, Value v) {
    b.insert_or_assign(std::string(name), Slot(std::move(v)));
  }
  static Bindings to_bindings(const Bindings& b) { return b; }
};

}  // namespace dadavid::cypher
