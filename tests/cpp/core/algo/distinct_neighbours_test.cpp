// Distinct neighbours per row and per set of rows: parallel relationships
// and a far node met by two members of a set count once, a self-loop
// reaches the node itself, and the type filter and both masks restrict
// what counts.
#include <gtest/gtest.h>

#include "core/algo/distinct_neighbours.h"
#include "core/snapshot/rebuild.h"
#include "core/store/catalog.h"
#include "graph_fixture.h"

namespace dadavid::core {
namespace {

class DistinctNeighboursTest : public testing::GraphDb {
 protected:
  // 0 -> 1 twice, 0 -> 2, 0 -> 0, 3 -> 1, 3 -> 2 over T; 2 -> 1 over U.
  // Nodes 1 and 3 carry L.
  void SetUp() override {
    GraphDb::SetUp();
    load(5, {{0, 1}, {0, 1}, {0, 2}, {0, 0}, {3, 1}, {3, 2}, {2, 1, "U"}},
         {{}, {"L"}, {}, {"L"}, {}});
    ASSERT_TRUE(ensure_csr(*handle_).ok());
    snap_ = load_snapshot(*handle_);
    mask_ = *label_node_mask(snap_->node_count(), s(), *snap_, "L").value();
  }
  TypeFilter type(std::string_view name) {
    lmdb::Txn txn = begin_read(s()).value();
    return {true, get_type_id(s(), txn, name).value().value()};
  }
  SnapshotPtr snap_;
  NodeMask mask_;
};

TEST_F(DistinctNeighboursTest, PerRowInBothDirections) {
  struct Case {
    const char* what;
    NeighbourWalk walk;
    std::vector<uint64_t> counts;
  };
  const Case cases[] = {
      {"leaving, any type", {{}, false}, {3, 0, 1, 2, 0}},
      {"leaving, of T", {type("T"), false}, {3, 0, 0, 2, 0}},
      {"entering, of T", {type("T"), true}, {1, 2, 2, 0, 0}},
      {"entering, any type", {{}, true}, {1, 3, 2, 0, 0}},
      {"entering, far end labelled", {type("T"), true, nullptr, &mask_}, {0, 1, 1, 0, 0}},
      {"entering, near end labelled", {type("T"), true, &mask_, nullptr}, {0, 2, 0, 0, 0}},
      {"leaving, both ends labelled", {{}, false, &mask_, &mask_}, {0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(distinct_neighbours_per_row(*snap_, c.walk), c.counts) << c.what;
}

TEST_F(DistinctNeighboursTest, PerSetCountsTheUnionOfItsMembers) {
  const NeighbourWalk walk{type("T"), true};
  // {1, 2}: sources 0 and 3 reach both; {0}: the self-loop; {}: nothing;
  // {4}: no relationship.
  const std::vector<uint64_t> offsets{0, 2, 3, 3, 4};
  const std::vector<uint32_t> members{1, 2, 0, 4};
  EXPECT_EQ(distinct_neighbours_per_set(*snap_, walk, offsets, members),
            (std::vector<uint64_t>{2, 1, 0, 0}));
  EXPECT_TRUE(distinct_neighbours_per_set(*snap_, walk, std::vector<uint64_t>{}, {}).empty());
}

}  // namespace
}  // namespace dadavid::core
