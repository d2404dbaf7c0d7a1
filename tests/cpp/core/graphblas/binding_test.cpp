// The GraphBLAS binding: fill and read helpers with their error texts, the
// once-only start and the thread-count resolution.
#include <gtest/gtest.h>

#include <map>

#include "core/graphblas/grb.h"
#include "core/graphblas/grb_init.h"
#include "core/graphblas/thread_count.h"

namespace dadavid::core {
namespace {

// The fixture tests create matrices and vectors through the binding, then check them with the
// binding's own readers or with direct GrB_ calls. SetUp requires a working library first, and
// ctx_ supplies the context token that created objects share. Helpers return either an object or
// an error, so a result is tested with ok() before it is dereferenced. The plain tests after the
// fixture deal with the process-wide start and thread setting, and with the resolver, whose
// environment and machine size are passed in so that its rules can be tabulated.
class BindingTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The initialiser of ctx_ has already run
  // by then, because members are built in the constructor.
  void SetUp() override { ASSERT_TRUE(require_graphblas().ok()); }
  GrbContext ctx_ = make_grb_context();
};

// The -1 stays in x when the cell has no entry, since the library then returns GrB_NO_VALUE and
// the expectation fails. EXPECT is used because ASSERT can't return from a function with a result.
int32_t element_i32(const GrbMatrix& m, GrB_Index i, GrB_Index j) {
  int32_t x = -1;
  EXPECT_EQ(GrB_Matrix_extractElement_INT32(&x, m.get(), i, j), GrB_SUCCESS);
  return x;
}

TEST_F(BindingTest, FromArraysRefusesListsOfUnequalLengthBeforeAnyCall) {
  const std::vector<GrB_Index> rows{0, 1}, cols{1, 0};
  const std::vector<int32_t> vals{1};
  auto m = from_arrays(ctx_, 2, 2, rows, cols, vals);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text, "from_arrays: rows (2), cols (2), and vals (1) must have equal length");
  // Wrapping the binding's error in a CoreError adds the "graphblas: " prefix and leaves the text
  // unchanged.
  EXPECT_EQ(CoreError(m.error()).message(),
            "graphblas: from_arrays: rows (2), cols (2), and vals (1) must have equal length");
}

TEST_F(BindingTest, DuplicateCoordinatesKeepTheFirstIntegerAndTheSmallestFloat) {
  const std::vector<GrB_Index> rows{0, 0}, cols{1, 1};
  auto a = from_arrays(ctx_, 2, 2, rows, cols, std::vector<int32_t>{5, 9});
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(element_i32(*a, 0, 1), 5);
  // The smaller weight comes second here, so reading 2.0 shows that the minimum is kept and not
  // the first value.
  auto w = from_arrays(ctx_, 2, 2, rows, cols, std::vector<double>{5.0, 2.0});
  ASSERT_TRUE(w.ok());
  double x = 0;
  ASSERT_EQ(GrB_Matrix_extractElement_FP64(&x, w->get(), 0, 1), GrB_SUCCESS);
  EXPECT_EQ(x, 2.0);
}

TEST_F(BindingTest, EmptyListsGiveAMatrixWithoutEntries) {
  auto m = from_arrays(ctx_, 3, 3, {}, {}, std::vector<int32_t>{});
  ASSERT_TRUE(m.ok());
  // Starting at 99 means that the zero checked below must have been written by the call.
  GrB_Index nvals = 99;
  ASSERT_EQ(GrB_Matrix_nvals(&nvals, m->get()), GrB_SUCCESS);
  EXPECT_EQ(nvals, 0u);
}

TEST_F(BindingTest, VectorReadsComeInAscendingIndexOrder) {
  auto empty = new_vector(ctx_, GrB_INT32, 10);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(vector_indices(*empty)->empty());

  // The pairs are given as 7, then 2. Reads return indices 2 and 7, and the values move along with
  // them to 20 and 70.
  const std::vector<std::pair<GrB_Index, int32_t>> pairs{{7, 70}, {2, 20}};
  auto v = vector_from_pairs(ctx_, 10, pairs);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*vector_indices(*v), (std::vector<GrB_Index>{2, 7}));
  auto t = vector_tuples_i32(*v);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->values, (std::vector<int32_t>{20, 70}));

  // Size and entry count are separate: without pairs the vector still has length 4, with no stored
  // entry.
  auto none = vector_from_pairs(ctx_, 4, {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*vector_nvals(*none), 0u);
  GrB_Index size = 0;
  ASSERT_EQ(GrB_Vector_size(&size, none->get()), GrB_SUCCESS);
  EXPECT_EQ(size, 4u);
}

TEST_F(BindingTest, FailedCallsNameTheCallAndItsCode) {
  // Beyond the library's limit of 2^60 entries.
  auto v = new_vector(ctx_, GrB_INT32, uint64_t{1} << 62);
  ASSERT_FALSE(v.ok());
  // The number is taken from the library's enum, so the expected text follows the header in use.
  EXPECT_EQ(v.error().text, "GrB_Vector_new failed: GrB_Info=" +
                                std::to_string(static_cast<int>(GrB_INVALID_VALUE)));
  EXPECT_EQ(grb_error_to_string(v.error()).kind, CoreErrorKind::GraphBlas);
}

TEST_F(BindingTest, TheContextTokenLivesAsLongAsItsObjects) {
  // A weak pointer observes the token without keeping it alive, so expired() tells exactly when
  // the last owner is gone.
  std::weak_ptr<const GrbContextToken> watch = ctx_;
  auto v = new_vector(ctx_, GrB_FP64, 3);
  // From here on the vector's share is the only one left. If vectors did not hold one, the token
  // would already have expired.
  ctx_.reset();
  EXPECT_FALSE(watch.expired());
  GrbVector moved = std::move(*v);
  EXPECT_FALSE(watch.expired());
  // Assigning an empty vector releases the last share. It also proves that the move took the share
  // out of v, which is still in scope and would otherwise keep the token alive.
  moved = GrbVector();
  EXPECT_TRUE(watch.expired());
}

// This test has no fixture, so it calls the start function itself. The second call must report the
// first call's success and not the error of a repeated start.
TEST(GraphBlasStart, InitRunsOnceAndTheThreadCountIsApplied) {
  EXPECT_EQ(grb_init_info(), 0);
  EXPECT_EQ(grb_init_info(), 0);
  ASSERT_TRUE(apply_thread_count(3).ok());
  int32_t threads = 0;
  ASSERT_EQ(GxB_Global_Option_get_INT32(GxB_GLOBAL_NTHREADS, &threads), GrB_SUCCESS);
  EXPECT_EQ(threads, 3);
  // A request of 200 is capped at 64 before it reaches the library. The option is global to the
  // process, so it stays at 64 after this test.
  ASSERT_TRUE(apply_thread_count(200).ok());
  ASSERT_EQ(GxB_Global_Option_get_INT32(GxB_GLOBAL_NTHREADS, &threads), GrB_SUCCESS);
  EXPECT_EQ(threads, 64);
}

TEST(ThreadCount, ResolutionTable) {
  using Env = std::map<std::string, std::string>;
  // One row of the table: a positive request wins, otherwise a variable that parses to a positive
  // number, otherwise the machine's parallelism, and 1 if that is unknown too. The result is
  // capped at 64 whichever source it came from.
  struct Case {
    int32_t requested;
    Env env;
    std::optional<uint64_t> parallelism;
    uint32_t expected;
  };
  // A rejected DADAVID_NUM_THREADS passes the decision on to OMP_NUM_THREADS. Zero, negative
  // numbers, a lone sign, digits that overflow and broken UTF-8 are all rejected. With no second
  // variable, "4 4" falls through to the parallelism of 3.
  const Case cases[] = {
      {200, {}, 8, 64},
      {64, {}, 8, 64},
      {1, {{"DADAVID_NUM_THREADS", "8"}}, 8, 1},
      {0, {{"DADAVID_NUM_THREADS", " 8 "}}, 2, 8},
      {-3, {{"DADAVID_NUM_THREADS", "\t8\n"}}, 2, 8},
      // U+00A0 and U+3000 are white space too.
      {0,
       {{"DADAVID_NUM_THREADS",
         "\xC2\xA0"
         "5\xE3\x80\x80"}},
       2,
       5},
      {0, {{"DADAVID_NUM_THREADS", "0"}, {"OMP_NUM_THREADS", "+6"}}, 2, 6},
      {0, {{"DADAVID_NUM_THREADS", "abc"}, {"OMP_NUM_THREADS", "+6"}}, 2, 6},
      {0, {{"DADAVID_NUM_THREADS", "-2"}, {"OMP_NUM_THREADS", "+6"}}, 2, 6},
      {0, {{"DADAVID_NUM_THREADS", "+"}, {"OMP_NUM_THREADS", "+6"}}, 2, 6},
      {0, {{"DADAVID_NUM_THREADS", "100"}}, 2, 64},
      {0, {{"DADAVID_NUM_THREADS", "1234567890123456789012345"}, {"OMP_NUM_THREADS", "7"}}, 2, 7},
      {0,
       {{"DADAVID_NUM_THREADS",
         "\xFF"
         "4"},
        {"OMP_NUM_THREADS", "7"}},
       2,
       7},
      {0, {{"DADAVID_NUM_THREADS", "4 4"}}, 3, 3},
      {0, {}, 3, 3},
      {0, {}, 96, 64},
      {0, {}, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    // The returned view points into the string held by the map, so the row must outlive the call.
    // An absent variable gives nullopt, which is distinct from an empty string.
    auto env = [&](const char* name) -> std::optional<std::string_view> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return std::string_view(it->second);
    };
    EXPECT_EQ(resolve_thread_count_with(c.requested, env, c.parallelism), c.expected)
        << c.requested << " " << (c.env.empty() ? "" : c.env.begin()->second);
  }
}

TEST(ThreadCount, TheMachineAnswersWithinBounds) {
  const auto p = available_parallelism();
  ASSERT_TRUE(p.has_value());
  // This call reads the real environment and machine, so only the bounds can be checked, not an
  // exact count.
  const uint32_t r = resolve_thread_count(0);
  EXPECT_GE(r, 1u);
  EXPECT_LE(r, kMaxThreads);
}

}  // namespace
}  // namespace dadavid::core
