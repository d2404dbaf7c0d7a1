// The map from an export's node ids to the nodes a COPY made: ids close
// together and far apart, set again, and set before its table reached them.
#include "cypher/exec/copy/copy_id_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dadavid::cypher {
namespace {

TEST(CopyIdMapTest, FindsWhatWasSetLastWhereverTheIdLies) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> sets;
    std::vector<std::pair<uint64_t, std::optional<uint64_t>>> finds;
  };
  const uint64_t far = uint64_t{1} << 40;
  const std::vector<Case> cases = {
      {"an export's ids, in order", {{0, 10}, {1, 11}, {2, 12}}, {{1, 11}, {3, std::nullopt}}},
      {"ids far apart and the largest id",
       {{far, 1}, {UINT64_MAX, 2}, {5, 3}},
       {{far, 1}, {UINT64_MAX, 2}, {5, 3}, {far + 1, std::nullopt}, {4, std::nullopt}}},
      {"an id set twice keeps its later node",
       {{7, 1}, {far, 2}, {7, 3}, {far, 4}},
       {{7, 3}, {far, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyIdMap ids;
    EXPECT_TRUE(ids.empty());
    for (auto [old_id, new_id] : c.sets) ids.set(old_id, new_id);
    EXPECT_FALSE(ids.empty());
    for (auto [old_id, want] : c.finds) EXPECT_EQ(ids.find(old_id), want) << old_id;
  }
}

TEST(CopyIdMapTest, AnIdTheTableReachesLaterKeepsItsNodeUntilSetAgain) {
  CopyIdMap ids;
  ids.set(200'000, 1);  // beyond the table at first
  for (uint64_t i = 0; i < 150'000; ++i) ids.set(i, 1'000'000 + i);
  EXPECT_EQ(ids.find(200'000), 1u);
  ids.set(200'000, 2);  // the table holds it now
  EXPECT_EQ(ids.find(200'000), 2u);
  EXPECT_EQ(ids.find(149'999), 1'149'999u);
  EXPECT_EQ(ids.find(150'000), std::nullopt);
}

}  // namespace
}  // namespace dadavid::cypher
