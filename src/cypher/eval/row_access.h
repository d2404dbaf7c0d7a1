// How the evaluator reads and binds names in each kind of row. The one
// difference between its two instances; everything else is shared.
#pragma once

#include <string>
#include <string_view>

#include "cypher/value/row.h"

namespace dadavid::cypher {

template <class RowT>
struct RowAccess;

template <>
struct RowAccess<Row> {
  // The extras from the last entry back, then the schema slot when bound.
  static const Slot* lookup(const Row& row, std::string_view name) { return row_get(row, name); }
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
  static void bind(Bindings& b, std::string_view name, Value v) {
    b.insert_or_assign(std::string(name), Slot(std::move(v)));
  }
  static Bindings to_bindings(const Bindings& b) { return b; }
};

}  // namespace dadavid::cypher
