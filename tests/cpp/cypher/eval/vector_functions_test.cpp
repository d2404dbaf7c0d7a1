// vector_dist and the dadavid.distance and dadavid.similarity functions:
// argument conversion and its messages, the null cases, the namespaced
// distances in 64-bit floats and the set similarities over distinct values.
#include <gtest/gtest.h>

#include "core/temp_db.h"
#include "core/vector/vector_index.h"
#include "cypher/eval/functions/vector_calls.h"
#include "eval/function_cases.h"

namespace dadavid::cypher::testing {
namespace {

// The namespaced distances share the conversion of vector_dist, so errors about an argument or
// element name vector_dist() whichever function was called. Arity errors name the called function,
// in lower case. A null argument gives null, but a null element is an error. A map marked
// '__Node__' is taken as a node and needs a usable id: -1 and a missing id give the same message.
TEST(VectorFunctions, ArgumentConversion) {
  expect_cases({
      {"vector_dist(null, [1])", "null"},
      {"vector_dist([1], null)", "null"},
      {"vector_dist([1, 'a'], [1, 2])", "error: vector_dist() vector elements must be numbers"},
      {"vector_dist([1, null], [1, 2])", "error: vector_dist() vector elements must be numbers"},
      {"vector_dist([0.0 / 0], [1])", "error: vector_dist() vector elements must be numbers"},
      {"vector_dist('x', [1])", "error: vector_dist() argument must be a node or a numeric vector"},
      {"vector_dist({__type__: '__Edge__', id: 1}, [1])",
       "error: vector_dist() argument must be a node or a numeric vector"},
      {"vector_dist({__type__: '__Node__', id: -1}, [1])", "error: vector_dist() node has no id"},
      {"vector_dist({__type__: '__Node__'}, [1])", "error: vector_dist() node has no id"},
      // The first argument is converted before the second is evaluated.
      {"vector_dist('x', 1 / 0)",
       "error: vector_dist() argument must be a node or a numeric vector"},
      {"dadavid.distance.cosine([1, 'a'], [1, 2])",
       "error: vector_dist() vector elements must be numbers"},
      {"dadavid.distance.euclidean(5, [1])",
       "error: vector_dist() argument must be a node or a numeric vector"},
      {"vector_dist([1])", "error: vector_dist() requires exactly 2 arguments"},
      {"dadavid.distance.cosine([1])",
       "error: dadavid.distance.cosine() requires exactly 2 arguments"},
      {"DADAVID.SIMILARITY.JACCARD()",
       "error: dadavid.similarity.jaccard() requires exactly 2 arguments"},
  });
}

class VectorDist : public core::testing::TempDb {};

// The order of the steps matters. At first no embedding is stored and no metric set: [1, 0] and
// [0, 1] are 1.0 apart, as by cosine distance, where squared L2 would give 2. Storing the vector
// and reindexing under L2 then changes what the same function answers.
TEST_F(VectorDist, ReadsStoredEmbeddingsUnderTheConfiguredMetric) {
  Row row;
  row_set(row, "n", Slot::node(1));
  const EvalEnv env{handle_.get(), {}};
  EXPECT_EQ(eval_over("vector_dist([1, 0], [0, 1])", row, env), "1.0");
  // A node without an embedding gives null; one with it is read from storage.
  EXPECT_EQ(eval_over("vector_dist({__type__: '__Node__', id: 1}, [1])", row, env), "null");
  ASSERT_TRUE(core::store_embedding(*handle_, 1, std::vector<float>{3, 4}).ok());
  ASSERT_TRUE(core::reindex_vector_index(
                  *handle_, {core::VectorMetric::L2, core::VectorQuantization::Float32})
                  .ok());
  // Under L2 the result is the squared distance, 3 * 3 + 4 * 4 = 25, without the root that
  // dadavid.distance.euclidean takes.
  EXPECT_EQ(eval_over("vector_dist({__type__: '__Node__', id: 1}, [0, 0])", row, env), "25.0");
  EXPECT_EQ(eval_over("vector_dist([1, 2], [1, 2, 3])", row, env),
            "error: dimension mismatch: index expects 2, got 3");
  // Two literal vectors need the database handle as well, although no embedding has to be read for
  // them.
  EXPECT_EQ(eval_over("vector_dist([1, 0], [0, 1])", row, EvalEnv{}),
            "error: storage: no database handle for this evaluation");
}

// Vectors of unequal length give null here, where vector_dist reports an error. Cosine distance
// runs from 0 for the same direction to 2 for opposite ones; a zero vector has no direction and
// gives null. Elements are first rounded to 32-bit floats, which turns 0.1 into
// 0.10000000149011612, and the sums are then done in 64 bits: the square of 2e30 would not fit a
// 32-bit float. The sign in -0.0 is part of the expected text.
TEST(VectorFunctions, NamespacedDistances) {
  expect_cases({
      {"dadavid.distance.cosine([1, 0], [0, 1])", "1.0"},
      {"dadavid.distance.cosine([1, 2], [2, 4]) < 1e-12", "true"},
      {"dadavid.distance.cosine([1, 0], [-1, 0])", "2.0"},
      {"dadavid.distance.cosine([1, 2], [1, 2, 3])", "null"},
      {"dadavid.distance.cosine([], [])", "null"},
      {"dadavid.distance.cosine([0, 0], [1, 1])", "null"},
      {"dadavid.distance.cosine(null, [1])", "null"},
      {"dadavid.distance.euclidean([0, 0], [3, 4])", "5.0"},
      {"dadavid.distance.euclidean([], [])", "-0.0"},
      {"dadavid.distance.euclidean([1], [1, 2])", "null"},
      {"dadavid.distance.euclidean([1e30], [-1e30])", "2.0000000300949324e+30"},
      // Beyond the 32-bit range an element becomes an infinity.
      {"dadavid.distance.euclidean([1e300], [0])", "null"},
      {"dadavid.distance.euclidean([0.1], [0])", "0.10000000149011612"},
  });
}

// Jaccard divides the shared values by the union: {1, 2, 3} and {2, 3, 4} share 2 of 4, so 0.5.
// Overlap divides by the smaller set: {1, 2} shares one value with {2, 3, 4, 5}, so 1 / 2. Values
// compare strictly, so 1 and 1.0 differ, also inside lists, but 0.0 and -0.0 are one value. A null
// element counts as a value, while a null or non-list argument makes the result null.
TEST(VectorFunctions, SetSimilarities) {
  expect_cases({
      {"dadavid.similarity.jaccard([1, 2, 2, 3], [2, 3, 4])", "0.5"},
      {"dadavid.similarity.jaccard([], [])", "0.0"},
      {"dadavid.similarity.jaccard([1], [1.0])", "0.0"},
      {"dadavid.similarity.jaccard([0.0], [-0.0])", "1.0"},
      {"dadavid.similarity.jaccard('abc', [1])", "null"},
      {"dadavid.similarity.jaccard(null, [1])", "null"},
      {"dadavid.similarity.jaccard([{a: 1}, {a: 1}], [{a: 1}])", "1.0"},
      {"dadavid.similarity.jaccard([null, 'x'], [null])", "0.5"},
      {"dadavid.similarity.overlap([1, 2], [2, 3, 4, 5])", "0.5"},
      {"dadavid.similarity.overlap([], [1])", "0.0"},
      {"dadavid.similarity.overlap([[1, 2]], [[1, 2]])", "1.0"},
      {"dadavid.similarity.overlap([[1, 2]], [[1, 2.0]])", "0.0"},
      {"dadavid.similarity.overlap([1, 1, 1], [1, 2])", "1.0"},
  });
}

TEST(VectorFunctions, LongListsStayDistinctByValue) {
  // Two thousand distinct values per side, half shared: the hash buckets
  // must agree with strict equality.
  std::string a = "[x IN range(0, 1999) | toString(x)]";
  // Both ends of range() are included, so this adds eleven floats. They equal none of the texts in
  // the other list and enlarge only this side, to 2011 values.
  std::string b = "[x IN range(1000, 2999) | toString(x)] + [x IN range(0, 10) | toFloat(x)]";
  // The smaller side has 2000 distinct values and 1000 of them are shared. The union in the next
  // check is 2000 + 2011 - 1000 = 3011.
  EXPECT_EQ(eval_text("dadavid.similarity.overlap(" + a + ", " + b + ")"), "0.5");
  // A holds each value twice: 2000 distinct; B 2011; 1000 shared.
  EXPECT_EQ(eval_text("dadavid.similarity.jaccard(" + a + " + " + a + ", " + b + ")"),
            eval_text("1000.0 / 3011"));
}

}  // namespace
}  // namespace dadavid::cypher::testing
