// The vector subsystem: element codecs and kernels, the navigable graph,
// configuration texts, the index state's lifecycle and search.
#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include "base/cancel.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/vectors.h"
#include "core/store/writes.h"
#include "core/vector/exact_distance.h"
#include "core/vector/hnsw_index.h"
#include "core/vector/vector_codec.h"
#include "core/vector/vector_index.h"
#include "core/vector/vector_search.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;
namespace k = vec::kernels;

// Draws `n` values from a standard normal distribution. The caller's generator advances, so with a
// fixed seed the order and size of the calls decide the data, and an extra draw changes every
// vector after it.
std::vector<float> random_vector(std::mt19937& rng, size_t n) {
  std::normal_distribution<float> g;
  std::vector<float> v(n);
  for (float& x : v) x = g(rng);
  return v;
}

TEST(VectorCodec, HalfConversionRoundsToNearestEven) {
  // Near 1 a half steps by 1/1024. 1.00048828125 lies half a step above 1 and goes down to the
  // even 0x3c00; 1.00146484375 lies one and a half steps above and goes up to the even 0x3c02.
  // 65504 is the largest finite half, so 1e6 becomes infinity, and 5.96046448e-8 is the smallest
  // positive one.
  struct Case {
    float in;
    uint16_t half;
  } cases[] = {{0.0f, 0x0000},
               {-0.0f, 0x8000},
               {1.0f, 0x3c00},
               {65504.0f, 0x7bff},
               {1e6f, 0x7c00},
               {-1e6f, 0xfc00},
               {5.96046448e-8f, 0x0001},
               {1.00048828125f, 0x3c00},  // halfway between 1 and the
                                          // next half: to even
               {1.00146484375f, 0x3c02}};
  for (const Case& c : cases) {
    EXPECT_EQ(k::f32_to_f16(c.in), c.half) << c.in;
    // Only values that a half holds exactly come back unchanged, so the two overflows and the two
    // ties are left out.
    if (c.half != 0x7c00 && c.half != 0xfc00 && c.in != 1.00048828125f && c.in != 1.00146484375f)
      EXPECT_EQ(k::f16_to_f32(c.half), c.in);
  }
  // NaN equals nothing, itself included, so it cannot sit in the table above.
  EXPECT_TRUE(std::isnan(k::f16_to_f32(k::f32_to_f16(std::nanf("")))));
}

TEST(VectorCodec, WideKernelsAgreeWithPlainOnes) {
  // The wide kernels must not be called without this check: their instructions would stop the
  // process on a machine that lacks them.
  if (!k::have_wide()) GTEST_SKIP() << "no AVX2 on this machine: only the plain kernels run";
  std::mt19937 rng(3);
  // Lengths below, at and just past multiples of 8 and 16, so that whole blocks and leftover
  // elements are both summed: 131 is 128 and 3 more.
  for (size_t n : {1u, 7u, 8u, 15u, 16u, 33u, 40u, 79u, 128u, 131u}) {
    auto a = random_vector(rng, n), b = random_vector(rng, n);
    // The two kernels add in a different order and so round differently; the error can build up
    // with each term, which is why the tolerance grows with `n`.
    EXPECT_NEAR(k::dot_f32_wide(a.data(), b.data(), n), k::dot_f32_plain(a.data(), b.data(), n),
                1e-4f * n);
    EXPECT_NEAR(k::l2_f32_wide(a.data(), b.data(), n), k::l2_f32_plain(a.data(), b.data(), n),
                1e-4f * n);
    std::vector<uint16_t> ha(n), hb(n);
    std::vector<int8_t> ia(n), ib(n);
    for (size_t i = 0; i < n; ++i) {
      ha[i] = k::f32_to_f16(a[i]);
      hb[i] = k::f32_to_f16(b[i]);
      // Clamped before the cast, because converting a float outside the range of int8 is
      // undefined. With the factor 40, values beyond about 3.175 in size end at 127 or -127.
      ia[i] = static_cast<int8_t>(std::clamp(a[i] * 40.0f, -127.0f, 127.0f));
      ib[i] = static_cast<int8_t>(std::clamp(b[i] * 40.0f, -127.0f, 127.0f));
    }
    EXPECT_NEAR(k::dot_f16_wide(ha.data(), hb.data(), n), k::dot_f16_plain(ha.data(), hb.data(), n),
                1e-3f * n);
    EXPECT_NEAR(k::l2_f16_wide(ha.data(), hb.data(), n), k::l2_f16_plain(ha.data(), hb.data(), n),
                1e-3f * n);
    // Integer sums do not round, so here the two kernels must agree exactly.
    EXPECT_EQ(k::dot_i8_wide(ia.data(), ib.data(), n), k::dot_i8_plain(ia.data(), ib.data(), n));
  }
}

TEST(VectorCodec, QuantizedDistancesStayCloseToExactOnes) {
  std::mt19937 rng(5);
  const size_t n = 64;
  for (auto element : {vec::Element::F16, vec::Element::I8}) {
    // Each space of the codec is paired with the metric that computes the same distance from the
    // plain floats; a mismatched pair would compare different quantities.
    for (auto [space, metric] : {std::pair{vec::Space::Cosine, VectorMetric::Cosine},
                                 std::pair{vec::Space::L2, VectorMetric::L2}}) {
      vec::Codec codec(n, element, space);
      for (int i = 0; i < 50; ++i) {
        auto a = random_vector(rng, n), b = random_vector(rng, n);
        float exact = exact_distance(metric, a, b);
        float approx = codec.distance(codec.encode(a).data(), codec.encode(b).data());
        // The tolerance is 0.03 for distances up to 1 and three percent above that. Squared L2
        // between two such vectors is around 128, which allows about 3.8.
        EXPECT_NEAR(approx, exact, 0.03f * std::max(1.0f, exact));
      }
    }
  }
  // A zero vector under cosine is at distance 1 from everything.
  vec::Codec cos(3, vec::Element::F32, vec::Space::Cosine);
  std::vector<float> zero{0, 0, 0}, one{1, 2, 3};
  EXPECT_FLOAT_EQ(cos.distance(cos.encode(zero).data(), cos.encode(one).data()), 1.0f);
  // Int8 storage is about a quarter of float32's.
  EXPECT_EQ(vec::Codec(128, vec::Element::I8, vec::Space::L2).stride(), 128u + 8u);
}

TEST(ExactDistance, TableOfCases) {
  // Cosine is one minus the similarity, and 1 where a vector is zero or empty. L2 stays squared:
  // 3*3 + 4*4 = 25. Dot is one minus the product, 1 - (3 + 8) = -10, so a smaller value means
  // nearer under each metric.
  struct Case {
    VectorMetric metric;
    std::vector<float> a, b;
    float want;
  } cases[] = {
      {VectorMetric::Cosine, {1, 0}, {0, 1}, 1.0f},
      {VectorMetric::Cosine, {0, 0}, {1, 1}, 1.0f},
      {VectorMetric::Cosine, {1, 2}, {2, 4}, 0.0f},
      {VectorMetric::Cosine, {1, 0}, {-1, 0}, 2.0f},
      {VectorMetric::Cosine, {}, {}, 1.0f},
      {VectorMetric::L2, {0, 0}, {3, 4}, 25.0f},
      {VectorMetric::L2, {}, {}, 0.0f},
      {VectorMetric::Dot, {1, 2}, {3, 4}, -10.0f},
      {VectorMetric::Dot, {}, {}, 1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(exact_distance(c.metric, c.a, c.b), c.want);
}

TEST(VectorConfig, StoredFormAndTexts) {
  struct Case {
    // Built with an explicit length below, because the bytes contain zeros that would end a plain
    // C string. In the last case both tags are bad and the metric is the one reported, which fixes
    // the order of the checks.
    std::string bytes;
    std::string error;
  } cases[] = {
      {std::string("\x00\x00\x00", 3), "hnsw library fault: vector config must be 2 bytes, got 3"},
      {std::string("\x03\x00", 2), "hnsw library fault: unknown vector metric tag 3"},
      {std::string("\x00\x03", 2), "hnsw library fault: unknown vector quantization tag 3"},
      {std::string("\x03\x03", 2), "hnsw library fault: unknown vector metric tag 3"}};
  for (const Case& c : cases) {
    auto r = decode_vector_config(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
  // Neither field has its default value, so a decoder that ignored a byte would fail the round
  // trip.
  VectorIndexOptions l2{VectorMetric::L2, VectorQuantization::Int8};
  EXPECT_EQ(decode_vector_config(encode_vector_config(l2)).value(), l2);
  EXPECT_EQ(VectorIndexOptions{}.debug_text(),
            "VectorIndexOptions { metric: Cosine, quantization: Float32 }");
  EXPECT_EQ(parse_vector_metric("ip").value(), VectorMetric::Dot);
  EXPECT_EQ(parse_vector_metric("manhattan").error().message(),
            "invalid vector configuration: unknown metric 'manhattan' (expected 'cosine', 'l2', "
            "or 'dot')");
  EXPECT_EQ(parse_vector_quantization("int4").error().message(),
            "invalid vector configuration: unknown quantization 'int4' (expected 'float32', "
            "'float16', or 'int8')");
}

TEST(HnswIndex, FindsTheExactNeighboursOfMostQueries) {
  std::mt19937 rng(11);
  const size_t n = 3000, dims = 16;
  std::vector<std::vector<float>> points;
  vec::HnswOptions o;
  o.dims = dims;
  o.space = vec::Space::L2;
  vec::HnswIndex index(o);
  // Keys equal positions in `points`, which lets the hits be compared directly with the exact
  // ranking by index.
  for (size_t i = 0; i < n; ++i) {
    points.push_back(random_vector(rng, dims));
    ASSERT_TRUE(index.add(i, points.back()).ok());
  }
  double found = 0;
  for (int q = 0; q < 50; ++q) {
    auto query = random_vector(rng, dims);
    std::vector<std::pair<float, size_t>> all;
    for (size_t i = 0; i < n; ++i)
      all.push_back({exact_distance(VectorMetric::L2, query, points[i]), i});
    // Only the ten nearest need to be in order; the rest of the list is never read.
    std::partial_sort(all.begin(), all.begin() + 10, all.end());
    auto hits = index.search(query, 10).value();
    ASSERT_EQ(hits.size(), 10u);
    EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(),
                               [](auto& a, auto& b) { return a.second < b.second; }));
    std::set<uint64_t> got;
    // Collected as a set because recall asks which keys came back, not in which place.
    for (auto& h : hits) got.insert(h.first);
    for (int j = 0; j < 10; ++j) found += got.count(all[j].second);
  }
  // 50 queries with ten neighbours each make 500, so more than 475 must be found. The graph search
  // is approximate, and demanding all of them would be too strict.
  EXPECT_GT(found / 500, 0.95);
}

TEST(HnswIndex, FiltersRemovalsAndCompaction) {
  std::mt19937 rng(13);
  vec::HnswOptions o;
  o.dims = 8;
  vec::HnswIndex index(o);
  for (uint64_t i = 0; i < 3000; ++i) ASSERT_TRUE(index.add(i, random_vector(rng, 8)).ok());
  // Lets 300 of the 3000 keys through. Picking the twenty nearest first and filtering afterwards
  // would leave about two, so a full result shows that the search goes on until enough keys pass.
  vec::KeyFilter every_tenth = [](uint64_t key) { return key % 10 == 0; };
  auto hits = index.search(random_vector(rng, 8), 20, &every_tenth).value();
  EXPECT_EQ(hits.size(), 20u);
  for (auto& h : hits) EXPECT_EQ(h.first % 10, 0u);
  // Remove most entries: dead ones never come back, and past the threshold
  // the graph is rebuilt from the living on the next insert.
  for (uint64_t i = 0; i < 2500; ++i) index.remove(i);
  EXPECT_EQ(index.size(), 500u);
  EXPECT_FALSE(index.contains(7));
  ASSERT_TRUE(index.add(7, random_vector(rng, 8)).ok());
  EXPECT_EQ(index.size(), 501u);
  // Asks for more than the index holds, so that each living entry must come back: the 500
  // survivors and the key 7 added again.
  auto rest = index.search(random_vector(rng, 8), 1000).value();
  EXPECT_EQ(rest.size(), 501u);
  for (auto& h : rest) EXPECT_TRUE(h.first >= 2500 || h.first == 7);
  EXPECT_FALSE(index.add(7, random_vector(rng, 8)).ok());  // present: remove first
}

// Random points, `n` rows of `dims` values back to back, keys 0..n-1.
struct Points {
  // Vectors in the flat layout that `add_batch` takes. Row `i` starts at `i * dims` and belongs to
  // `keys[i]`, so `rows` always holds `dims` values per key.
  size_t dims;
  std::vector<float> rows;
  std::vector<uint64_t> keys;

  Points(std::mt19937& rng, size_t n, size_t d) : dims(d) {
    for (uint64_t i = 0; i < n; ++i) {
      auto v = random_vector(rng, d);
      rows.insert(rows.end(), v.begin(), v.end());
      keys.push_back(i);
    }
  }
  // The span points into `rows`, so it is valid only while this object lives and its rows do not
  // change.
  std::span<const float> row(size_t i) const { return std::span(rows).subspan(i * dims, dims); }
};

// Recall@10 of `index` over `queries` against the exact neighbours in `p`.
double recall_at_10(const vec::HnswIndex& index, const Points& p, VectorMetric metric,
                    const std::vector<std::vector<float>>& queries) {
  // Counts exact neighbours that the search also returned, ten per query. `p` needs at least ten
  // points, since the partial sort reaches ten places in, and `queries` must not be empty because
  // its size divides the result.
  double found = 0;
  for (const auto& q : queries) {
    std::vector<std::pair<float, uint64_t>> all;
    for (size_t i = 0; i < p.keys.size(); ++i)
      all.push_back({exact_distance(metric, q, p.row(i)), p.keys[i]});
    std::partial_sort(all.begin(), all.begin() + 10, all.end());
    std::set<uint64_t> got;
    for (auto& h : index.search(q, 10).value()) got.insert(h.first);
    for (int j = 0; j < 10; ++j) found += got.count(all[j].second);
  }
  return found / (10.0 * queries.size());
}

vec::HnswIndex batch_index(const Points& p, vec::Space space, vec::Element element,
                           size_t threads) {
  // Builds an index from all points in one batch, leaving the other options at their defaults. A
  // failed batch is reported with EXPECT, since ASSERT returns without a value and cannot be used
  // in a function that returns the index.
  vec::HnswOptions o;
  o.dims = p.dims;
  o.space = space;
  o.element = element;
  vec::HnswIndex index(o);
  auto r = index.add_batch(p.keys, p.rows, threads);
  EXPECT_TRUE(r.ok()) << r.error();
  return index;
}

TEST(HnswIndex, ThreadedBuildKeepsTheRecallAndReachesEveryVector) {
  struct Case {
    vec::Space space;
    vec::Element element;
    VectorMetric metric;
    // Int8 codes tie often enough that the neighbour pruning can leave a
    // rare node without incoming links even on one thread.
    bool reaches_all;
  } cases[] = {{vec::Space::Cosine, vec::Element::F32, VectorMetric::Cosine, true},
               {vec::Space::L2, vec::Element::I8, VectorMetric::L2, false}};
  std::mt19937 rng(19);
  const Points p(rng, 4000, 24);
  std::vector<std::vector<float>> queries;
  for (int q = 0; q < 100; ++q) queries.push_back(random_vector(rng, p.dims));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.metric));
    vec::HnswIndex one = batch_index(p, c.space, c.element, 1);
    // Built from the same points as `one`, so that any difference in recall comes from the threads
    // and not from the data.
    vec::HnswIndex many = batch_index(p, c.space, c.element, 8);
    ASSERT_EQ(many.size(), p.keys.size());
    const double r1 = recall_at_10(one, p, c.metric, queries);
    const double rn = recall_at_10(many, p, c.metric, queries);
    EXPECT_GT(r1, 0.9);
    // The threads' timing can change the links, so the two graphs need not be equal. The slack of
    // 0.01 is ten of the 1000 neighbours that 100 queries ask for.
    EXPECT_GE(rn, r1 - 0.01) << "one thread " << r1 << ", eight " << rn;
    // A node the threads left unlinked would never come out of a search.
    for (size_t i = 0; c.reaches_all && i < p.keys.size(); ++i) {
      auto hits = many.search(p.row(i), 10).value();
      bool found = std::any_of(hits.begin(), hits.end(), [&](auto& h) { return h.first == i; });
      ASSERT_TRUE(found) << "vector " << i << " not found by itself";
    }
  }
}

TEST(HnswIndex, OneThreadBatchIsTheSameGraphAsAddingOneByOne) {
  // Levels come from the seeded generator in key order either way.
  std::mt19937 rng(23);
  const Points p(rng, 1500, 12);
  vec::HnswIndex batch = batch_index(p, vec::Space::L2, vec::Element::F32, 1);
  vec::HnswOptions o;
  o.dims = p.dims;
  o.space = vec::Space::L2;
  vec::HnswIndex single(o);
  for (size_t i = 0; i < p.keys.size(); ++i) ASSERT_TRUE(single.add(p.keys[i], p.row(i)).ok());
  for (int q = 0; q < 30; ++q) {
    auto query = random_vector(rng, p.dims);
    // Compares keys and distances for exact equality. This can be demanded only of a batch on one
    // thread, where the insertion order is fixed.
    EXPECT_EQ(batch.search(query, 10).value(), single.search(query, 10).value());
  }
}

TEST(HnswIndex, ThreadedBuildThenRemovalsAndInserts) {
  std::mt19937 rng(29);
  const Points p(rng, 3000, 16);
  vec::HnswIndex index = batch_index(p, vec::Space::Cosine, vec::Element::F16, 6);
  // Removes 0, 3, up to 2997, which is 1000 keys, and so leaves 2000.
  for (uint64_t i = 0; i < 3000; i += 3) index.remove(i);
  EXPECT_EQ(index.size(), 2000u);
  EXPECT_FALSE(index.contains(3));
  // Replacement by removal and insertion, and a second batch on a built graph.
  auto moved = random_vector(rng, p.dims);
  // Inserting a key that is still present is refused, so a replacement has to remove it first.
  index.remove(4);
  ASSERT_TRUE(index.add(4, moved).ok());
  const Points more(rng, 600, 16);
  std::vector<uint64_t> more_keys;
  // Shifted by 10000, because `more` numbers its keys from 0 again and would collide with keys
  // already in the index.
  for (uint64_t k : more.keys) more_keys.push_back(10000 + k);
  ASSERT_TRUE(index.add_batch(more_keys, more.rows, 4).ok());
  // 2000 after the removals, unchanged by the replacement of key 4, plus the 600 new ones.
  EXPECT_EQ(index.size(), 2600u);
  EXPECT_EQ(index.search(moved, 1).value().at(0).first, 4u);
  for (size_t i = 0; i < more.keys.size(); i += 7)
    EXPECT_EQ(index.search(more.row(i), 1).value().at(0).first, more_keys[i]);
  auto all = index.search(random_vector(rng, p.dims), 5000).value();
  EXPECT_EQ(all.size(), 2600u);
  // The second half exempts the later batch, whose keys may be multiples of three: 10002 is one
  // and was never removed.
  for (auto& h : all) EXPECT_TRUE(h.first % 3 != 0 || h.first >= 10000) << h.first;
  // A batch with a present key, a repeated key or rows of the wrong length
  // adds nothing.
  struct Bad {
    std::vector<uint64_t> keys;
    // Each batch has one fault. 32 values are two full rows of 16, but key 5 is present; 48 are
    // three rows, but 20001 repeats; 15 is one value short of a row.
    size_t values;
  } bad[] = {{{20000, 5}, 32}, {{20001, 20002, 20001}, 48}, {{20003}, 15}};
  for (const Bad& b : bad) {
    std::vector<float> rows(b.values, 0.5f);
    EXPECT_FALSE(index.add_batch(b.keys, rows, 2).ok());
    EXPECT_EQ(index.size(), 2600u);
    // Key 20000 is valid and stands before the faulty key 5, so its absence shows that a refused
    // batch is undone or checked as a whole.
    for (uint64_t k : b.keys) {
      if (k < 20000) continue;  // present before the batch
      EXPECT_FALSE(index.contains(k)) << k;
    }
  }
}

TEST(HnswIndex, BatchStoppedByItsCallerAddsNothing) {
  std::mt19937 rng(31);
  const Points base(rng, 600, 8), batch(rng, 2000, 8);
  std::vector<uint64_t> keys;
  for (uint64_t k : batch.keys) keys.push_back(10000 + k);
  // The stop is asked of the calling thread only (the workers have no hook),
  // on one thread and on several.
  for (size_t threads : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(threads);
    // Built before the stop hook exists, so the base batch itself goes through.
    vec::HnswIndex index = batch_index(base, vec::Space::L2, vec::Element::F32, threads);
    {
      // The hook says stop whenever it is asked. The scope ends with this block; were it still
      // active, the same batch would be stopped again below.
      CancelScope stop(CancelHook{[](void*) { return true; }, nullptr});
      auto r = index.add_batch(keys, batch.rows, threads);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), kCancelledMessage);
    }
    EXPECT_EQ(index.size(), base.keys.size());
    for (uint64_t k : keys) ASSERT_FALSE(index.contains(k)) << k;
    // Asks for far more than 600 entries, so leftovers of the stopped batch that were still linked
    // into the graph would raise the count.
    auto all = index.search(base.row(0), 5000).value();
    EXPECT_EQ(all.size(), base.keys.size());
    // The same batch goes in once nothing asks it to stop.
    ASSERT_TRUE(index.add_batch(keys, batch.rows, threads).ok());
    EXPECT_EQ(index.size(), base.keys.size() + keys.size());
  }
}

// Builds a request from the parts the tests vary; without a label or a rescore factor both stay
// unset, and property filters are added by the caller.
VectorSearchRequest req(uint64_t k, std::optional<std::string> label = std::nullopt,
                        std::optional<uint64_t> rescore_factor = std::nullopt) {
  VectorSearchRequest r;
  r.k = k;
  r.label = std::move(label);
  r.rescore_factor = rescore_factor;
  return r;
}

class VectorStateTest : public testing::TempDb {
 protected:
  // Returns 0 after a failure, which is also a real id. The failed expectation has marked the test
  // by then, so the value carries no meaning.
  NodeId node(std::vector<std::string> labels, Value props) {
    auto r = write([&](lmdb::Txn& t) { return insert_node(s(), t, labels, props); });
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : 0;
  }
  // Needs no node record under `id`, which the tests use to store vectors that belong to no node.
  void store(uint64_t id, std::vector<float> v) {
    auto r = store_embedding(*handle_, id, v);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  std::vector<VectorHit> search(std::vector<float> q, VectorSearchRequest rq) {
    auto r = search_embeddings(*handle_, q, rq);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : std::vector<VectorHit>{};
  }
  // Gives the text of the expected failure, or "no error" when the search succeeds, so that an
  // unexpected success shows up as a mismatch instead of reading an error that is not there.
  std::string search_error(std::vector<float> q, VectorSearchRequest rq) {
    auto r = search_embeddings(*handle_, q, rq);
    return r.ok() ? "no error" : r.error().message();
  }
};

TEST_F(VectorStateTest, DimensionsCapacityAndReplacement) {
  EXPECT_EQ(store_embedding(*handle_, 5, {}).error().message(),
            "hnsw library fault: embedding must not be empty");
  // The refused empty embedding must leave no state behind, or it would already have fixed a
  // dimension.
  EXPECT_EQ(find_vector_index(*handle_->extensions), nullptr);
  store(1, {1, 2, 3});
  EXPECT_EQ(store_embedding(*handle_, 2, std::vector<float>{1, 2, 3, 4}).error().message(),
            "dimension mismatch: index expects 3, got 4");
  // The refused vector must not reach the database either, where a later rebuild would trip over
  // it.
  EXPECT_FALSE(get_embedding(*handle_, 2).value().has_value());
  // Held across all the stores below: growth must be visible through this same pointer, not in a
  // new state.
  VectorStatePtr state = find_vector_index(*handle_->extensions);
  ASSERT_NE(state, nullptr);
  for (uint64_t i = 2; i <= 64; ++i) store(i, {float(i), 0, 1});
  EXPECT_EQ(state->native->index->capacity(), 64u);
  store(64, {1, 1, 1});  // a replacement never grows the index
  EXPECT_EQ(state->native->index->capacity(), 64u);
  EXPECT_EQ(state->native->index->size(), 64u);
  // The 65th distinct id no longer fits into 64 places, and the capacity doubles to 128.
  store(65, {1, 1, 2});
  EXPECT_EQ(state->native->index->capacity(), 128u);
  EXPECT_EQ(get_embedding(*handle_, 64).value(), (std::vector<float>{1, 1, 1}));
  for (uint64_t i = 1; i <= 65; ++i) ASSERT_TRUE(delete_embedding(*handle_, i).ok());
  // Once all vectors are deleted a search reports an error, not an empty list.
  EXPECT_EQ(search_error({1, 2, 3}, req(3)), VectorError::empty_index().message());
  // The dimension stays fixed until the state is rebuilt.
  EXPECT_FALSE(store_embedding(*handle_, 9, std::vector<float>{1, 2}).ok());
  // With nothing stored, the rebuild forgets the old dimension of 3, and the next store may set 2.
  ASSERT_TRUE(reindex_vector_index(*handle_, {}).ok());
  store(9, {1, 2});
}

TEST_F(VectorStateTest, ConfigurationChanges) {
  EXPECT_TRUE(configure_vector_options(*handle_, {}).ok());  // the defaults: nothing written
  EXPECT_FALSE(raw(s().meta, std::string(kVectorConfigKey)));
  store(1, {1, 0});
  // Naming the configuration already in force is accepted even while vectors exist; only a real
  // change is refused.
  EXPECT_TRUE(configure_vector_options(*handle_, {}).ok());
  VectorIndexOptions l2{VectorMetric::L2, VectorQuantization::Float32};
  EXPECT_EQ(configure_vector_options(*handle_, l2).error().message(),
            "vector index already configured (VectorIndexOptions { metric: Cosine, "
            "quantization: Float32 }); cannot change to VectorIndexOptions { metric: L2, "
            "quantization: Float32 } while vectors exist, use reindex_vector_index to rebuild "
            "under the new configuration");
  ASSERT_TRUE(reindex_vector_index(*handle_, l2).ok());
  EXPECT_EQ(read_vector_config(s()).value(), l2);
  node({"V"}, Value::object({}));  // node 0 exists, so its hit is kept
  store(0, {3, 4});
  // Node 1 is nearer, at squared distance 1, but it is dropped. The search has to look past its
  // first candidate to fill the single place with node 0, at 9 + 16 = 25.
  auto hits = search({0, 0}, req(1));
  ASSERT_EQ(hits.size(), 1u);  // node 1 at distance 1 has no record: dropped
  EXPECT_EQ(hits[0].node, 0u);
  EXPECT_FLOAT_EQ(hits[0].distance, 25.0f);
  EXPECT_EQ(embedding_distance(s(), std::vector<float>{0, 0}, std::vector<float>{3, 4}).value(),
            25.0f);
  // Written past the encoder, which stores four bytes per value and could not produce a length of
  // six.
  put_raw(s().vectors, node_key(7), std::string(6, '\0'));
  EXPECT_EQ(get_embedding(*handle_, 7).error().message(),
            "hnsw library fault: stored embedding byte length must be divisible by 4, got 6");
}

TEST_F(VectorStateTest, SearchPathsFiltersAndRescoring) {
  std::mt19937 rng(17);
  std::vector<NodeId> ids;
  for (int i = 0; i < 200; ++i) {
    // Odd nodes get the integer 2020 and even ones the floating-point 2020.0, so that the property
    // filter below can tell whether it keeps the two types apart.
    Value year = i % 2 ? Value(2020) : Value(2020.0);
    // Ids count up from 0 in a fresh database, so each equals `i`. The checks below rely on this
    // when they read label and year off `h.node`.
    ids.push_back(node({i % 4 == 0 ? "A" : "B"}, Value::object({{"year", year}})));
    store(ids.back(), random_vector(rng, 8));
  }
  auto q = random_vector(rng, 8);
  EXPECT_TRUE(search(q, req(0)).empty());
  EXPECT_EQ(search_error({1, 2}, req(3)), "dimension mismatch: index expects 8, got 2");
  // The label must not lead past the dimension check, although it may send the search another way.
  EXPECT_EQ(search_error({1, 2}, req(3, "A")), "dimension mismatch: index expects 8, got 2");
  for (const VectorHit& h : search(q, req(10, "A"))) EXPECT_EQ(h.node % 4, 0u);
  VectorSearchRequest ints = req(200);
  ints.properties.push_back({"year", Value(2020)});
  auto int_hits = search(q, ints);
  // The request has room for all 200 nodes, yet only the 100 with the integer year match: 2020.0
  // does not count as equal.
  EXPECT_EQ(int_hits.size(), 100u);
  for (const VectorHit& h : int_hits) EXPECT_EQ(h.node % 2, 1u);
  EXPECT_TRUE(search(q, req(5, "Nobody")).empty());
  // Deleted nodes are never returned; the search asks the index for more.
  for (int i = 0; i < 150; ++i)
    ASSERT_TRUE(write([&](lmdb::Txn& t) { return remove_node(s(), t, ids[i]); }).ok());
  // Only 50 of the 200 nodes are left, so most of the nearest candidates may be dead, and still
  // ten living ones must be returned.
  auto live = search(q, req(10));
  EXPECT_EQ(live.size(), 10u);
  for (const VectorHit& h : live) EXPECT_GE(h.node, ids[150]);
  // Re-scoring replaces the index's distances with exact ones, sorted.
  auto exact = search(q, req(10, std::nullopt, 3));
  for (const VectorHit& h : exact)
    EXPECT_FLOAT_EQ(h.distance, exact_distance(VectorMetric::Cosine, q,
                                               *get_embedding(*handle_, h.node).value()));
  EXPECT_TRUE(std::is_sorted(exact.begin(), exact.end(),
                             [](auto& a, auto& b) { return a.distance < b.distance; }));
}

TEST_F(VectorStateTest, RebuildFromStoredEmbeddingsOnThreads) {
  std::mt19937 rng(31);
  std::vector<std::vector<float>> stored;
  for (uint64_t i = 0; i < 700; ++i) {
    stored.push_back(random_vector(rng, 8));
    // Puts the records straight into the database without going through `store`, so the index can
    // only get them from the rebuild.
    put_raw(s().vectors, node_key(i), encode_embedding(stored.back()));
  }
  VectorStatePtr state = rebuild_native_index(s(), {}, 4).value();
  ASSERT_TRUE(state->native);
  const vec::HnswIndex& index = *state->native->index;
  EXPECT_EQ(state->native->dimensions, 8u);
  EXPECT_EQ(index.size(), 700u);
  EXPECT_EQ(index.capacity(), 1024u);  // as 700 inserts from 64 by doubling grow it
  for (uint64_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(index.search(stored[i], 1).value().at(0).first, i);
  // The first stored embedding that one-by-one insertion would refuse fails
  // the rebuild with the same error.
  put_raw(s().vectors, node_key(800), std::string());
  // Record 900 is bad as well, with two values instead of eight, and stays so to the end. Each
  // rebuild below must still report 800, which comes first in key order, whichever thread meets
  // its fault first.
  put_raw(s().vectors, node_key(900), encode_embedding(std::vector<float>{1, 2}));
  EXPECT_EQ(rebuild_native_index(s(), {}, 4).error().message(),
            "hnsw library fault: embedding must not be empty");
  // Takes the place of the empty record under the same key, as does the next one, so each rebuild
  // sees one kind of fault at 800.
  put_raw(s().vectors, node_key(800), std::string(6, '\1'));
  EXPECT_EQ(rebuild_native_index(s(), {}, 4).error().message(),
            "hnsw library fault: stored embedding byte length must be divisible by 4, got 6");
  put_raw(s().vectors, node_key(800), encode_embedding(std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(rebuild_native_index(s(), {}, 4).error().message(),
            "dimension mismatch: index expects 8, got 4");
}

TEST_F(VectorStateTest, ConcurrentLoadsShareOneState) {
  store(1, {1, 0});
  ASSERT_TRUE(reindex_vector_index(*handle_, {}).ok());
  // Drops the registered state, and the next line the cached ones, so that both threads start with
  // nothing in memory and have to load from the database.
  register_vector_index(*handle_->extensions, nullptr);
  handle_->extensions->states.clear();
  VectorStatePtr a, b;
  std::thread t1([&] { a = load_vector_index(s(), *handle_->extensions, 2).value(); });
  std::thread t2([&] { b = load_vector_index(s(), *handle_->extensions, 2).value(); });
  t1.join();
  t2.join();
  // Compares pointers: two equal but separate states would fail. The plain reads are fine because
  // each variable is written by one thread, and both have been joined.
  EXPECT_EQ(a, b);
  EXPECT_EQ(find_vector_index(*handle_->extensions), a);
}

}  // namespace
}  // namespace dadavid::core
