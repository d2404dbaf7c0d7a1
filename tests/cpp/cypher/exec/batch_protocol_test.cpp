// The pull protocol: batch sizes, when inputs are pulled, and what the
// streaming operators make of their input batches.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

RowSchemaPtr schema_with(std::initializer_list<std::string_view> names) {
  auto s = std::make_shared<RowSchema>();
  for (auto n : names) register_row_variable(*s, n);
  return s;
}

// `n` rows binding x to 0, 1, ...
RowBatch numbered_rows(const RowSchemaPtr& schema, size_t n) {
  RowBatch rows;
  for (size_t i = 0; i < n; ++i) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "x", Slot(Value(static_cast<uint64_t>(i))));
  }
  return rows;
}

// The sizes of the batches a state answers until its end, the empty one
// included: "256 256 88 0".
std::string batch_sizes(OperatorState& s, const PullContext& ctx, int max_pulls = 100) {
  std::string out;
  for (int i = 0; i < max_pulls; ++i) {
    auto b = next_batch(s, ctx);
    if (!b.ok()) return out + "error: " + b.error();
    if (!out.empty()) out += " ";
    out += std::to_string(b->size());
    if (b->empty()) return out;
  }
  return out + " ...";
}

class BatchProtocol : public PipelineTest {
 protected:
  RowSchemaPtr schema = schema_with({"x", "n"});
  PullContext ctx = context(schema);
};

TEST_F(BatchProtocol, ALeafHandsOutAtMost256RowsPerPull) {
  StatePtr source = make_row_source(numbered_rows(schema, 600));
  EXPECT_EQ(batch_sizes(*source, ctx), "256 256 88 0");
  // An exhausted state answers the end again.
  EXPECT_EQ(batch_sizes(*source, ctx), "0");
}

TEST_F(BatchProtocol, LimitPullsOnlyWhatItNeeds) {
  struct Case {
    uint64_t skip, count;
    std::string_view sizes;
    uint64_t child_pulls;
  };
  const Case cases[] = {
      {0, 0, "0", 0},                // LIMIT 0 never pulls its input
      {300, 10, "10 0", 2},          // rows 301..310: the second batch holds them
      {0, 600, "256 256 88 0", 3},   // reached: no pull for the end
      {590, 100, "10 0", 4},         // SKIP near the end, then the input's end
      {700, 10, "0", 4},             // SKIP past the end
      {0, 1000, "256 256 88 0", 4},  // more than there is
  };
  for (const Case& c : cases) {
    LimitState limit;
    limit.skip = c.skip;
    limit.count = c.count;
    limit.input = make_row_source(numbered_rows(schema, 600));
    OperatorState* child = limit.input.get();
    StatePtr s = make_state(std::move(limit));
    EXPECT_EQ(batch_sizes(*s, ctx), c.sizes) << c.skip << " " << c.count;
    EXPECT_EQ(child->pulls, c.child_pulls) << c.skip << " " << c.count;
  }
}

TEST_F(BatchProtocol, SkipPassesTheRightRows) {
  LimitState limit;
  limit.skip = 300;
  limit.count = 10;
  limit.input = make_row_source(numbered_rows(schema, 1000));
  StatePtr s = make_state(std::move(limit));
  auto b = next_batch(*s, ctx);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(render_slots(*b, {"x"}), "N300|N301|N302|N303|N304|N305|N306|N307|N308|N309");
}

TEST_F(BatchProtocol, SkipAboveOneBillionFails) {
  for (auto [skip, outcome] : {std::pair<uint64_t, std::string_view>{1000000000, "0"},
                               {1000000001, "error: SKIP value too large: 1000000001"}}) {
    LimitState limit;
    limit.skip = skip;
    limit.count = 5;
    limit.input = make_row_source(numbered_rows(schema, 3));
    StatePtr s = make_state(std::move(limit));
    EXPECT_EQ(batch_sizes(*s, ctx), outcome);
  }
}

TEST_F(BatchProtocol, AFilterThatKeepsNothingOfABatchPullsTheNext) {
  // x >= 300: the first input batch (0..255) keeps nothing.
  auto expr = parse_expression("x >= 300");
  ASSERT_TRUE(expr.ok());
  FilterState f;
  f.expression = FilterExpr::expression(std::move(*expr));
  f.input = make_row_source(numbered_rows(schema, 600));
  OperatorState* child = f.input.get();
  StatePtr s = make_state(std::move(f));
  auto first = next_batch(*s, ctx);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), 212u);  // 300..511
  EXPECT_EQ(child->pulls, 2u);
  EXPECT_EQ(batch_sizes(*s, ctx), "88 0");
}

TEST_F(BatchProtocol, OneShotAndBufferingStatesReturnTheFirstChildError) {
  // A filter whose predicate fails on the second batch: the rows of the
  // first batch went out, the error ends the stream.
  auto expr = parse_expression("1 / (x - 300) > 0");
  ASSERT_TRUE(expr.ok());
  FilterState f;
  f.expression = FilterExpr::expression(std::move(*expr));
  f.input = make_row_source(numbered_rows(schema, 600));
  StatePtr s = make_state(std::move(f));
  EXPECT_EQ(batch_sizes(*s, ctx), "error: ArithmeticError: division by zero in 1 / 0");
}

}  // namespace
}  // namespace dadavid::cypher::testing
