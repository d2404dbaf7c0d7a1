// A property map on a variable-length relationship holds for every
// relationship of the walk, not for the list the relationship binds.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace dadavid::cypher {
namespace {

class WalkProperties : public testing::PipelineTest {};

TEST_F(WalkProperties, EveryRelationshipOfTheWalkMatchesTheMap) {
  const core::NodeId a = node({"S"}, R"({"name": "a"})");
  const core::NodeId b = node({}, R"({"name": "b"})");
  const core::NodeId c = node({}, R"({"name": "c"})");
  const core::NodeId d = node({}, R"({"name": "d"})");
  edge(a, b, "T", R"({"w": 1})");
  edge(b, c, "T", R"({"w": 1})");
  edge(c, d, "T", R"({"w": 2})");
  rebuild_snapshot();
  EXPECT_EQ(query("MATCH (x:S)-[r:T*1..3 {w: 1}]->(y) RETURN y.name"), R"([["b"],["c"]])");
  EXPECT_EQ(query("MATCH (x:S)-[:T*1..3 {w: 2}]->(y) RETURN y.name"), "[]");
  // A relationship without the property fails the test, as a single hop.
  EXPECT_EQ(query("MATCH (x:S)-[r:T*1..3 {z: 1}]->(y) RETURN y.name"), "[]");
}

}  // namespace
}  // namespace dadavid::cypher
