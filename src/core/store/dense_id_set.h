// A set of ids that lie close together, kept as one bit per id of their
// range. A batch names its endpoints many times over, and ids handed out
// by the counter are nearly contiguous: with the bits, removing duplicates
// and ordering is one pass over the ids instead of a sort, and a membership
// test is one load instead of a binary search.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dadavid::core {

class DenseIdSet {
 public:
  // Whether the range [lo, hi] takes no more words than `count` ids, so
  // that the bits cost no more than a list of the ids would.
  static bool fits(uint64_t lo, uint64_t hi, size_t count) noexcept {
    return hi >= lo && (hi - lo) / 64 < count;
  }

  DenseIdSet() = default;
  // An empty set for ids in [lo, hi].
  DenseIdSet(uint64_t lo, uint64_t hi) : lo_(lo), words_((hi - lo) / 64 + 1, 0) {}

  bool empty_range() const noexcept { return words_.empty(); }

  bool in_range(uint64_t id) const noexcept { return ((id - lo_) >> 6) < words_.size(); }
  // `id` must lie in the range.
  void insert(uint64_t id) noexcept {
    const uint64_t off = id - lo_;
    words_[off >> 6] |= uint64_t{1} << (off & 63);
  }
  // False for ids outside the range; an id below `lo` wraps past the end.
  bool contains(uint64_t id) const noexcept {
    const uint64_t off = id - lo_;
    return (off >> 6) < words_.size() && ((words_[off >> 6] >> (off & 63)) & 1);
  }

  // The members in ascending order.
  std::vector<uint64_t> ids() const {
    std::vector<uint64_t> out;
    for (size_t w = 0; w < words_.size(); ++w)
      for (uint64_t bits = words_[w]; bits; bits &= bits - 1)
        out.push_back(lo_ + w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
    return out;
  }

 private:
  uint64_t lo_ = 0;
  std::vector<uint64_t> words_;
};

}  // namespace dadavid::core
