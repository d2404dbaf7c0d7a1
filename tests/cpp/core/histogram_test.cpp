// Histograms over property columns: the scalar orders (including the total
// order that sorts mixed-kind columns), bucket construction, most common
// values and the selectivity estimates.
#include <algorithm>
#include <cmath>
#include <random>

#include "core/columns/column_reads.h"
#include "core/columns/histogram.h"
#include "core/columns/property_columns.h"
#include "core/columns/selectivity.h"
#include "core/store/writes.h"
#include "json/writer.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;

// The tests climb from comparing two values, to sorting, to building histograms, to estimating the
// share of rows that a condition selects. Sorted values go into build_histogram, and its buckets
// and most common values feed the range and equality estimates. Hand-made histograms keep the
// estimate arithmetic apart from bucket construction. The later tests work on property columns,
// where a histogram is cached per property, and then on a database, where an estimate has no
// answer until the column has been gathered.
constexpr uint64_t kTwo53 = 9007199254740992ULL;

std::string text(const Value& v) {
  return json::to_json(v);
}

TEST(CompareJsonScalars, PartialOrderOverScalars) {
  using O = std::optional<ScalarOrder>;
  const double nan = std::nan("");
  struct Case {
    Value a, b;
    O want;
  };
  // A missing result means that the pair has no order: different kinds, a NaN, nulls and arrays.
  // Integers and floats do compare with each other, so 1 equals 1.0, yet true and 1 do not
  // compare.
  const std::vector<Case> cases = {
      {Value("ab"), Value("abc"), ScalarOrder::Less},
      {Value("b"), Value("abc"), ScalarOrder::Greater},
      {Value("\xC3\xA9"), Value("z"), ScalarOrder::Greater},  // bytes, not signed chars
      {Value(false), Value(true), ScalarOrder::Less},
      {Value(1), Value(1.0), ScalarOrder::Equal},
      {Value(-3), Value(2), ScalarOrder::Less},
      {Value(kTwo53 + 1), Value(kTwo53), ScalarOrder::Greater},  // exact as integers
      {Value(nan), Value(1), std::nullopt},
      {Value(1), Value("1"), std::nullopt},
      {Value(), Value(), std::nullopt},
      {Value::array({1}), Value::array({1}), std::nullopt},
      {Value(true), Value(1), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compare_json_scalars(c.a, c.b), c.want) << text(c.a) << " vs " << text(c.b);
}

TEST(SortJsonScalars, ExactNumericOrderAcrossIntegersAndFloats) {
  // The constant is 2^53. Above it a double can't hold every integer, so comparing through doubles
  // would round 2^53 + 1 down to 2^53 and make them equal. The largest unsigned value also doesn't
  // fit a signed 64-bit integer.
  std::vector<Value> v = {Value(kTwo53 + 1), Value(static_cast<double>(kTwo53)),
                          Value(kTwo53),     Value(18446744073709551615ULL),
                          Value(-1.5),       Value(int64_t{-2})};
  sort_json_scalars(v);
  std::vector<std::string> got;
  for (const Value& x : v)
    got.push_back(std::string(json::kind_description(x.kind())) + ":" + text(x));
  // On a numeric tie the integer 9007199254740992 precedes the float 9007199254740992.0, although
  // the float came first in the input. The text form keeps ".0", which makes the two
  // distinguishable here.
  EXPECT_EQ(got,
            (std::vector<std::string>{"a number:-2", "a number:-1.5", "a number:9007199254740992",
                                      "a number:9007199254740992.0", "a number:9007199254740993",
                                      "a number:18446744073709551615"}));
}

// Many values of every kind: the sort must group kinds and order each
// exactly. A comparator that calls values of different kinds equal is no
// strict weak order, and the sort could then misplace values or run past
// the end of the range.
TEST(SortJsonScalars, MixedKindsSortIntoKindGroups) {
  // The fixed seed produces the same values on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<Value> values;
  for (int i = 0; i < 3000; ++i) {
    switch (i % 7) {
      case 0:
        values.emplace_back(static_cast<int64_t>(rng() % 100) - 50);
        break;
      case 1:
        values.emplace_back(static_cast<double>(rng() % 100) / 3.0 - 10);
        break;
      case 2:
        values.emplace_back(std::string(1, static_cast<char>('a' + rng() % 26)));
        break;
      case 3:
        values.emplace_back(rng() % 2 == 0);
        break;
      case 4:
        values.push_back(Value::array({static_cast<int64_t>(rng() % 5)}));
        break;
      case 5:
        values.push_back(Value::object({{"k", static_cast<int64_t>(rng() % 5)}}));
        break;
      case 6:
        // These integers run from 2^53 to 2^53 + 3, where neighbours become equal once they are
        // rounded to doubles.
        values.emplace_back(kTwo53 + rng() % 4);
        break;
    }
  }
  // One NaN joins the numbers. It has no partial order against them, so the sort must give it a
  // fixed place itself.
  values.emplace_back(std::nan(""));
  std::shuffle(values.begin(), values.end(), rng);
  sort_json_scalars(values);

  // The rank states the expected order of the groups: booleans, numbers, strings, arrays, objects.
  // Nulls have no rank of their own because none are generated.
  auto rank = [](const Value& v) {
    if (v.is_bool()) return 0;
    if (v.is_number()) return 1;
    if (v.is_string()) return 2;
    return v.is_array() ? 3 : 4;
  };
  for (size_t i = 1; i < values.size(); ++i) {
    const Value &a = values[i - 1], &b = values[i];
    ASSERT_LE(rank(a), rank(b)) << i;
    // Within a group only numbers are checked further. Where the group changes, it is enough that
    // the rank rises.
    if (rank(a) != rank(b) || !a.is_number()) continue;
    if (b.is_f64() && std::isnan(b.as_f64())) continue;  // NaN sorts last
    // The line above has already let a NaN in b pass, so a NaN in a would mean that an ordinary
    // number follows it.
    ASSERT_FALSE(a.is_f64() && std::isnan(a.as_f64())) << "NaN before a number at " << i;
    ASSERT_NE(compare_json_scalars(a, b), ScalarOrder::Greater) << text(a) << " " << text(b);
  }
  // Objects form the last group, and several were generated, so the sorted list must end with one.
  EXPECT_TRUE(values.back().is_object());
}

// The values keep the order they are given in, so callers that pass them straight to
// build_histogram list them in ascending order.
std::vector<Value> ints(std::initializer_list<int> xs) {
  std::vector<Value> v;
  for (int x : xs) v.emplace_back(x);
  return v;
}

std::vector<uint64_t> bucket_counts(const Histogram& h) {
  std::vector<uint64_t> out;
  for (const auto& b : h.buckets) out.push_back(b.count);
  return out;
}

TEST(BuildHistogram, EquiDepthBucketsWithTheRemainderLast) {
  struct Case {
    int n;
    std::vector<uint64_t> counts;
  };
  // With 25 values there are ten buckets of 25 / 10 = 2, and the last also takes the remaining 5,
  // which makes 7. With fewer than ten values each gets its own bucket, so none is empty.
  for (const Case& c : std::vector<Case>{
           {25, {2, 2, 2, 2, 2, 2, 2, 2, 2, 7}}, {7, {1, 1, 1, 1, 1, 1, 1}}, {1, {1}}}) {
    std::vector<Value> v;
    for (int i = 0; i < c.n; ++i) v.emplace_back(i);
    auto h = build_histogram(v);
    ASSERT_TRUE(h);
    EXPECT_EQ(bucket_counts(*h), c.counts) << c.n;
    EXPECT_EQ(h->total, static_cast<uint64_t>(c.n));
    EXPECT_TRUE(h->min == Value(0));
    EXPECT_TRUE(h->max == Value(c.n - 1));
  }
  // Without values there is no minimum or maximum, so the result is absent and not an empty
  // histogram.
  EXPECT_FALSE(build_histogram({}));
}

TEST(BuildHistogram, DistinctCountsAndMostCommonValues) {
  // Twelve equal values are spread over several buckets, each with one distinct value. The most
  // common list counts over the whole input, so it reports 12 once.
  auto same = build_histogram(ints({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
  for (const auto& b : same->buckets) EXPECT_EQ(b.distinct, 1u);
  ASSERT_EQ(same->most_common_values.size(), 1u);
  EXPECT_EQ(same->most_common_values[0].second, 12u);

  // Ties keep the smaller value first; at most eight entries.
  auto ties = build_histogram(ints({1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10}));
  std::vector<std::string> mcv;
  for (const auto& [v, n] : ties->most_common_values)
    mcv.push_back(text(v) + "x" + std::to_string(n));
  // The list has ten distinct values. The two that occur twice lead, the single ones follow in
  // ascending order, and 9 and 10 drop out at the limit of eight.
  EXPECT_EQ(mcv,
            (std::vector<std::string>{"2x2", "3x2", "1x1", "4x1", "5x1", "6x1", "7x1", "8x1"}));

  // 1 and 1.0 are different values here, though they compare equal.
  std::vector<Value> mixed = {Value(1.0), Value(1), Value(1.0), Value(1)};
  // Sorting puts both integers ahead of both floats, so equal representations lie next to each
  // other and each has a count of 2.
  sort_json_scalars(mixed);
  auto h = build_histogram(mixed);
  ASSERT_EQ(h->buckets.size(), 4u);
  uint64_t distinct = 0;
  for (const auto& b : h->buckets) distinct += b.distinct;
  EXPECT_EQ(distinct, 4u);  // one per single-value bucket
  ASSERT_EQ(h->most_common_values.size(), 2u);
  EXPECT_TRUE(h->most_common_values[0].first.is_u64());
  EXPECT_TRUE(h->most_common_values[1].first.is_f64());
}

// Bounds are taken from the first and last bucket, so the list must be non-empty and ascending.
// They are read before the vector is moved away. The total is the sum of the bucket counts, which
// keeps the shares consistent.
Histogram hand_made(std::vector<HistogramBucket> buckets) {
  Histogram h;
  for (const auto& b : buckets) h.total += b.count;
  h.min = buckets.front().lower;
  h.max = buckets.back().upper;
  h.buckets = std::move(buckets);
  return h;
}

TEST(RangeSelectivity, BucketShares) {
  // A bucket is written as lower, upper, distinct, count. Numeric buckets are interpolated: from
  // 15 upwards, (20 - 15) / (20 - 10) gives 0.5.
  Histogram numeric = hand_made({{Value(10), Value(20), 5, 10}});
  EXPECT_DOUBLE_EQ(histogram_range_selectivity(numeric, Value(15), std::nullopt), 0.5);
  EXPECT_DOUBLE_EQ(histogram_range_selectivity(numeric, Value(25), std::nullopt), 0.0);
  // With just an upper bound the share is (12.5 - 10) / 10 = 0.25.
  EXPECT_DOUBLE_EQ(histogram_range_selectivity(numeric, std::nullopt, Value(12.5)), 0.25);
  // Bounds outside the bucket are clipped to it, so the share never passes 1 here.
  EXPECT_DOUBLE_EQ(histogram_range_selectivity(numeric, Value(0), Value(30)), 1.0);
  // A string bound has no order against numbers and selects nothing.
  EXPECT_DOUBLE_EQ(histogram_range_selectivity(numeric, Value("a"), std::nullopt), 0.0);

  Histogram point = hand_made({{Value(5), Value(5), 1, 4}, {Value(6), Value(9), 4, 4}});
  // The first bucket has zero width, so interpolation would divide by zero. It counts in full
  // instead: 4 of 8 rows.
  EXPECT_DOUBLE_EQ(histogram_range_selectivity(point, Value(5), Value(5)), 0.5);

  Histogram strings = hand_made({{Value("a"), Value("m"), 3, 6}, {Value("n"), Value("z"), 3, 6}});
  // Strings have no distance to interpolate, so a partly covered bucket counts as half. That gives
  // (3 + 6) / 12 = 0.75.
  EXPECT_DOUBLE_EQ(histogram_range_selectivity(strings, Value("c"), std::nullopt), 0.75);
}

TEST(EqSelectivity, MostCommonValuesThenBuckets) {
  Histogram h = hand_made({{Value(1), Value(3), 3, 6}, {Value(10), Value(12), 2, 4}});
  h.most_common_values = {{Value(2), 4}};
  // The listed count is used directly, 4 / 10. The bucket's average would have given 6 / 3 / 10 =
  // 0.2.
  EXPECT_DOUBLE_EQ(histogram_eq_selectivity(h, Value(2)), 0.4);
  // An unlisted value gets its bucket's average: 4 rows over 2 distinct values are 2 rows out of
  // 10.
  EXPECT_DOUBLE_EQ(histogram_eq_selectivity(h, Value(11)), 4.0 / 2 / 10);
  EXPECT_DOUBLE_EQ(histogram_eq_selectivity(h, Value(5)), 0.0);  // between the buckets
  EXPECT_DOUBLE_EQ(histogram_eq_selectivity(h, Value("x")), 0.0);
}

TEST(ColumnHistogram, MixedKindColumnIsCachedUntilTheNextUpdate) {
  PropertyColumns set = build_property_columns({
      {1, Value::object({{"m", "text"}})},
      {2, Value::object({{"m", 3}})},
      {3, Value::object({{"m", true}})},
      {4, Value::object({{"m", Value::array({1})}})},
      {5, Value::object({{"m", 2.5}})},
      {6, Value::object({{"other", 1}})},
  });
  const auto& h = column_histogram(set, "m");
  ASSERT_TRUE(h);
  // Five of the six rows have the property. The row without it is not counted.
  EXPECT_EQ(h->total, 5u);
  // Minimum and maximum follow the order of kinds: the boolean comes first and the array last,
  // with numbers and the string between them.
  EXPECT_TRUE(h->min == Value(true));
  EXPECT_TRUE(h->max == Value::array({1}));
  EXPECT_EQ(set.histograms.count("m"), 1u);
  EXPECT_FALSE(column_histogram(set, "absent"));
  EXPECT_EQ(set.histograms.count("absent"), 1u);  // absence is cached too

  // A float column skips NaN cells.
  PropertyColumns floats = build_property_columns(
      {{1, Value::object({{"f", std::nan("")}})}, {2, Value::object({{"f", 1.5}})}});
  // Two rows carry the property, but just the 1.5 is counted.
  EXPECT_EQ(column_histogram(floats, "f")->total, 1u);
}

class SelectivityDbTest : public testing::TempDb {};

TEST_F(SelectivityDbTest, NoAnswerBeforeTheColumnsExistThenCurrentAnswers) {
  std::vector<NodeId> ids;
  // The 100 nodes take the values 0 to 9 ten times each, so each value should be estimated at one
  // tenth.
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    for (int i = 0; i < 100; ++i)
      ids.push_back(DADAVID_TRY(insert_node(s(), t, {"N"}, Value::object({{"v", i % 10}}))));
    return {};
  });
  const GraphHandle& h = *handle_;
  // value() unwraps a successful call, and the optional inside it is empty. Having no columns yet
  // therefore means "no estimate", not an error.
  EXPECT_FALSE(property_value_bounds(h, "v").value());
  EXPECT_FALSE(estimate_eq_selectivity(h, "v", Value(3)).value());
  EXPECT_FALSE(estimate_range_selectivity(h, "v", Value(0), Value(4)).value());

  // Gathering the property for these nodes creates the column that the estimates below rely on.
  ASSERT_TRUE(gather_node_property(h, std::vector<uint64_t>(ids.begin(), ids.end()), "v").ok());
  // The callback does nothing, so only the call's own work on the column set matters here.
  ASSERT_TRUE(with_current_columns(s(), *h.node_columns, [](const PropertyColumns&) {
                return CoreResult<void>{};
              }).ok());
  auto bounds = property_value_bounds(h, "v").value();
  ASSERT_TRUE(bounds);
  EXPECT_TRUE(bounds->first == Value(0));
  EXPECT_TRUE(bounds->second == Value(9));
  EXPECT_DOUBLE_EQ(*estimate_eq_selectivity(h, "v", Value(3)).value(), 0.1);
  // A property that no node has gives no estimate, which differs from an estimate of zero.
  EXPECT_FALSE(estimate_eq_selectivity(h, "absent", Value(3)).value());

  // A noted change is applied and the stale histogram dropped first.
  must_write([&](lmdb::Txn& t) { return insert_node(s(), t, {"N"}, Value::object({{"v", 50}})); });
  // Ids start at 0, so the 101st node has id 100. The write above goes to the store alone, so the
  // change is noted by hand. Without that the maximum would still be 9.
  h.node_columns->note_changed_id(100);
  EXPECT_TRUE(property_value_bounds(h, "v").value()->second == Value(50));
}

}  // namespace
}  // namespace dadavid::core
