// The bit set of a batch's endpoint ids: ordering without duplicates,
// membership inside and outside its range, and where it declines.
#include "core/store/dense_id_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dadavid::core {
namespace {

TEST(DenseIdSetTest, OrdersWithoutDuplicatesAcrossWords) {
  // Ids at both ends of the range, on word boundaries and repeated.
  const std::vector<uint64_t> given = {200, 63, 64, 127, 63, 1000, 128, 64, 200};
  DenseIdSet set(63, 1000);
  for (uint64_t id : given) set.insert(id);
  EXPECT_EQ(set.ids(), (std::vector<uint64_t>{63, 64, 127, 128, 200, 1000}));
  for (uint64_t id : given) EXPECT_TRUE(set.contains(id)) << id;
}

TEST(DenseIdSetTest, IdsOutsideTheRangeAreNotMembers) {
  DenseIdSet set(100, 130);
  set.insert(100);
  set.insert(130);
  // Below the range (the offset wraps), just past it, in the last word's
  // spare bits, and far away.
  for (uint64_t id : {uint64_t{0}, uint64_t{99}, uint64_t{131}, uint64_t{163}, UINT64_MAX})
    EXPECT_FALSE(set.contains(id)) << id;
  EXPECT_TRUE(DenseIdSet().empty_range());
  EXPECT_FALSE(DenseIdSet().contains(0));
  // What may be inserted: the range and the rest of its last word.
  for (uint64_t id : {uint64_t{100}, uint64_t{131}, uint64_t{163}}) {
    EXPECT_TRUE(set.in_range(id)) << id;
    set.insert(id);
    EXPECT_TRUE(set.contains(id)) << id;
  }
  for (uint64_t id : {uint64_t{0}, uint64_t{99}, uint64_t{164}, UINT64_MAX})
    EXPECT_FALSE(set.in_range(id)) << id;
  EXPECT_FALSE(DenseIdSet().in_range(0));
}

TEST(DenseIdSetTest, FitsOnlyWhenTheBitsCostNoMoreThanTheList) {
  struct Case {
    uint64_t lo, hi;
    size_t count;
    bool fits;
  };
  for (const Case& c : std::vector<Case>{{0, 63, 1, true},
                                         {0, 64, 1, false},
                                         {0, 64, 2, true},
                                         {5, 5, 1, true},
                                         {0, UINT64_MAX, 1000000, false},
                                         {10, 9, 5, false}}) {
    SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi << " x" << c.count);
    EXPECT_EQ(DenseIdSet::fits(c.lo, c.hi, c.count), c.fits);
  }
}

}  // namespace
}  // namespace dadavid::core
