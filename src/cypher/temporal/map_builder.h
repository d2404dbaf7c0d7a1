// Building the value maps fast. A map keeps its members sorted by key, and
// sorting two dozen members with their key strings on every value costs
// more than everything else a builder does. A builder adds its keys in a
// fixed sequence, so the sorted order of that sequence is worked out once
// (`KeyOrder`, a static of the call site) and reused.
//
// Keys must be string literals: a sequence is recognised by the addresses
// of its keys, and a sequence other than the one an order was made from is
// simply sorted.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

class MapBuilder;

class KeyOrder {
 public:
  explicit KeyOrder(const MapBuilder& first);

 private:
  friend class MapBuilder;
  static constexpr size_t kMax = 32;
  std::array<const char*, kMax> keys_{};
  std::array<uint8_t, kMax> sorted_{};  // positions of the keys in byte order
  size_t size_ = 0;
};

class MapBuilder {
 public:
  void add(std::string_view literal_key, Value v) {
    keys_[size_] = literal_key;
    values_[size_++] = std::move(v);
  }
  void add(std::string_view literal_key, int64_t v) {
    add(literal_key, Value(static_cast<long long>(v)));
  }
  // The map of the members added; `order` must come from a builder that
  // added the same keys in the same sequence (else the members are sorted).
  Value finish(const KeyOrder& order);

 private:
  friend class KeyOrder;
  std::array<std::string_view, KeyOrder::kMax> keys_;
  std::array<Value, KeyOrder::kMax> values_;
  size_t size_ = 0;
};

}  // namespace dadavid::cypher::temporal
