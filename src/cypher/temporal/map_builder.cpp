/*
 * Sorts a sequence of keys once and then places the members of later maps by the stored positions,
 * with no string comparisons.
 */
#include "cypher/temporal/map_builder.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace dadavid::cypher::temporal {

KeyOrder::KeyOrder(const MapBuilder& first) : size_(first.size_) {
  for (size_t i = 0; i < size_; ++i) keys_[i] = first.keys_[i].data();
  std::array<uint8_t, kMax> idx{};
  std::iota(idx.begin(), idx.begin() + size_, 0);
  std::sort(idx.begin(), idx.begin() + size_,
            [&](uint8_t a, uint8_t b) { return first.keys_[a] < first.keys_[b]; });
  sorted_ = idx;
}

Value MapBuilder::finish(const KeyOrder& order) {
  bool same = order.size_ == size_;
  // Key addresses are compared, not characters, which keeps this check cheap.
  for (size_t i = 0; same && i < size_; ++i) same = order.keys_[i] == keys_[i].data();
  json::Members members;
  members.reserve(size_);
  if (!same) {
    for (size_t i = 0; i < size_; ++i)
      members.push_back({std::string(keys_[i]), std::move(values_[i])});
    return Value::object(std::move(members));
  }
  for (size_t i = 0; i < size_; ++i) {
    // Values are moved out in sorted order, so a builder can be finished just once.
    size_t k = order.sorted_[i];
    members.push_back({std::string(keys_[k]), std::move(values_[k])});
  }
  return Value::object_sorted(std::move(members));
}

}  // namespace dadavid::cypher::temporal
