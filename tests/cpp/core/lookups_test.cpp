// Index lookups by equality and range, the entry probe, and the listings of
// index definitions.
#include <algorithm>
#include <cmath>
#include <random>

#include "core/index/edge_index.h"
#include "core/index/encoding.h"
#include "core/index/lookups.h"
#include "core/index/node_constraints.h"
#include "core/store/writes.h"
#include "json/writer.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;
using Ids = std::vector<NodeId>;
using Bound = std::optional<IndexScalar>;

// Fixture for the lookup tests: node() stores a value under property p and hands back the new id,
// and eq() and range() run a lookup and return the ids it found. The ids are compared as ordered
// vectors, so the tests check the order of results as well as their content.
class LookupsTest : public testing::TempDb {
 protected:
  NodeId node(Value v, const std::string& label = "L") {
    return write([&](lmdb::Txn& t) {
             return insert_node(s(), t, {label}, Value::object({{"p", std::move(v)}}));
           })
        .value();
  }
  Ids eq(const IndexScalar& v, const char* label = "L", const char* prop = "p") {
    // A failed lookup is recorded with EXPECT rather than ASSERT, because ASSERT returns from a
    // void function and this one returns ids. The test then goes on with an empty list.
    auto r = index_lookup_eq(s(), label, prop, v);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : Ids{};
  }
  // A nullopt bound leaves that end open, and its inclusive flag then has no meaning.
  Ids range(Bound lo, bool lo_inc, Bound hi, bool hi_inc, const char* label = "L") {
    auto r = index_lookup_range(s(), label, "p", lo, lo_inc, hi, hi_inc);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : Ids{};
  }
};

TEST_F(LookupsTest, EqualityUsesTheIndexEncoding) {
  // The integer 1 and the double 1.0 must be found together whichever of the two is asked for, in
  // id order.
  NodeId one = node(Value(1));
  NodeId one_f = node(Value(1.0));
  node(Value(1.5));
  NodeId a = node(Value("a"));
  // The explicit length 3 keeps the zero byte and the b after it; a plain C string would stop at
  // "a" and store a second match.
  node(Value(std::string_view("a\0b", 3)));
  node(Value(true));

  EXPECT_EQ(eq(int64_t{1}), (Ids{one, one_f}));
  EXPECT_EQ(eq(1.0), (Ids{one, one_f}));
  EXPECT_EQ(eq(std::string("a")), (Ids{a}));  // not the longer text sharing its prefix
  EXPECT_EQ(eq(true).size(), 1u);
  EXPECT_TRUE(eq(false).empty());
  // An unknown label or property key is a successful lookup with no ids; an error would make eq()
  // record a failure.
  EXPECT_TRUE(eq(int64_t{1}, "Unknown").empty());
  EXPECT_TRUE(eq(int64_t{1}, "L", "unknown").empty());
}

TEST_F(LookupsTest, EqualityOnALongTextScansTheLabel) {
  const std::string long_text(500, 'q');
  NodeId hit = node(Value(long_text));
  // This text differs from the one looked up only in its 501st byte, and the next node wraps the
  // same text in an array. Neither may match.
  node(Value(long_text + "!"));
  node(Value::array({Value(long_text)}));
  EXPECT_EQ(eq(long_text), (Ids{hit}));
}

TEST_F(LookupsTest, NumericRanges) {
  // The values are stored out of numeric order, so a result sorted by id alone would fail: 1.5
  // gets a later id than 2 but must come before it. Equal values, such as 2 and 2.0, follow in id
  // order.
  NodeId neg = node(Value(-4));
  NodeId one = node(Value(1));
  NodeId two = node(Value(2));
  NodeId one_half = node(Value(1.5));
  NodeId two_f = node(Value(2.0));
  NodeId big = node(Value(11));
  // The text "2" and the boolean must stay out of numeric ranges, even those with one end open.
  node(Value("2"));
  node(Value(true));

  EXPECT_EQ(range(int64_t{1}, false, int64_t{2}, true), (Ids{one_half, two, two_f}));
  EXPECT_EQ(range(int64_t{1}, true, 2.0, false), (Ids{one, one_half}));
  EXPECT_EQ(range(std::nullopt, false, int64_t{10}, true), (Ids{neg, one, one_half, two, two_f}));
  EXPECT_EQ(range(1.5, true, std::nullopt, false), (Ids{one_half, two, two_f, big}));
  // A lower bound above the upper one gives an empty result, not an error.
  EXPECT_TRUE(range(int64_t{3}, true, int64_t{2}, true).empty());
  EXPECT_TRUE(range(int64_t{1}, true, true, true).empty());  // kinds disagree
  EXPECT_TRUE(range(int64_t{1}, true, std::nullopt, false, "Unknown").empty());
}

TEST_F(LookupsTest, BooleanAndOpenRanges) {
  // True is stored before false, yet false must come first in the results.
  NodeId t = node(Value(true));
  NodeId f = node(Value(false));
  NodeId n = node(Value(3));
  NodeId s1 = node(Value("x"));
  EXPECT_EQ(range(false, true, std::nullopt, false), (Ids{f, t}));
  EXPECT_EQ(range(false, false, std::nullopt, false), (Ids{t}));
  // With no bounds the kinds are not filtered: booleans come first, then numbers, then text.
  EXPECT_EQ(range(std::nullopt, false, std::nullopt, false), (Ids{f, t, n, s1}));
}

TEST_F(LookupsTest, TextRangesScanTheLabel) {
  NodeId a = node(Value("apple"));
  NodeId b = node(Value("b"));
  NodeId bc = node(Value("bc"));
  node(Value("d"));
  node(Value(5));
  EXPECT_EQ(range(std::string("b"), true, std::string("d"), false), (Ids{b, bc}));
  // Above "b" lie "bc" and "d", hence two. The number 5 is not counted, since a text bound admits
  // text alone.
  EXPECT_EQ(range(std::string("b"), false, std::nullopt, false).size(), 2u);
  EXPECT_EQ(range(std::nullopt, false, std::string("b"), false), (Ids{a}));
  EXPECT_TRUE(range(std::string("a"), true, int64_t{9}, true).empty());
}

// Non-finite bounds become null: they match only the null entries that a
// unique constraint's back-fill leaves behind.
TEST_F(LookupsTest, NonFiniteBoundsMatchOnlyNullEntries) {
  // With just the number 1 stored, an infinite upper bound must find nothing, although 1 is below
  // infinity: it does not act as an open end.
  node(Value(1));
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(range(std::nullopt, false, inf, true).empty());
  EXPECT_TRUE(range(nan, true, std::nullopt, false).empty());

  // The null node has to exist before the constraint is created, because it is the back-fill that
  // gives it an index entry.
  NodeId null_node = node(Value());
  ASSERT_TRUE(create_node_unique_constraint(*handle_, "L", "p").ok());
  EXPECT_EQ(range(std::nullopt, false, inf, true), (Ids{null_node}));
  // NaN is unequal to itself in C++, so this match shows that the bounds are not compared as
  // doubles.
  EXPECT_EQ(range(nan, true, nan, true), (Ids{null_node}));
  EXPECT_EQ(eq(nan), (Ids{null_node}));
}

// The range walk seeks to its bounds; it must return exactly what a walk
// over every entry of the pair, filtered by the bounds, returns.
TEST_F(LookupsTest, RangesAgreeWithAFilteredFullWalk) {
  // The fixed seed gives the same 600 values on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, NodeId>> stored;  // (encoding, node)
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    for (int i = 0; i < 600; ++i) {
      Value v;
      // Integers from -20 to 20 overlap quarter steps from -10 to 10, which yields many equal
      // numbers of both types. The last case lies around 2^53, where neighbouring integers no
      // longer have doubles of their own.
      switch (rng() % 5) {
        case 0:
          v = Value(static_cast<int64_t>(rng() % 41) - 20);
          break;
        case 1:
          v = Value(static_cast<double>(rng() % 81) / 4.0 - 10);
          break;
        case 2:
          v = Value(rng() % 2 == 0);
          break;
        case 3:
          v = Value(std::string(1 + rng() % 3, static_cast<char>('a' + rng() % 3)));
          break;
        case 4:
          v = Value(9007199254740992ULL + rng() % 3);
          break;
      }
      NodeId id = DADAVID_TRY(insert_node(s(), t, {"L"}, Value::object({{"p", v}})));
      stored.emplace_back(*encode_index_value(v), id);
    }
    return {};
  });
  // Sorting the pairs orders them by encoding, then by id, which is the order range() must return.
  // std::string compares bytes as unsigned values.
  std::sort(stored.begin(), stored.end());

  // The last bound cannot be held by a double and rounds to 9007199254740992. The 11 bounds give
  // 11 * 11 * 4 = 484 combinations.
  const std::vector<Bound> bounds = {
      std::nullopt, int64_t{-20}, int64_t{0},         int64_t{7},        2.5, -0.0, 1e300,
      false,        true,         int64_t{INT64_MAX}, 9007199254740993.0};
  // The first byte of an encoding tells its kind. First bytes 1 and 2 count as one kind, so a
  // range can span both.
  auto kind = [](const std::string& e) { return e[0] == 2 ? 1 : e[0]; };
  for (const Bound& lo : bounds) {
    for (const Bound& hi : bounds) {
      for (int incl = 0; incl < 4; ++incl) {
        // Bit 0 includes the lower bound and bit 1 the upper: incl 2 means above lo, up to and
        // including hi.
        bool lo_inc = incl & 1, hi_inc = incl & 2;
        auto enc = [](const Bound& b) -> std::optional<std::string> {
          if (!b) return std::nullopt;
          return encode_index_value(index_scalar_to_value(*b));
        };
        auto le = enc(lo), he = enc(hi);
        Ids want;
        // Bounds of two kinds leave the expected list empty, and a single bound confines the
        // result to its own kind.
        if (!(le && he && kind(*le) != kind(*he))) {
          for (const auto& [e, id] : stored) {
            if ((le && kind(e) != kind(*le)) || (he && kind(e) != kind(*he))) continue;
            if (le && (e < *le || (e == *le && !lo_inc))) continue;
            if (he && (e > *he || (e == *he && !hi_inc))) continue;
            want.push_back(id);
          }
        }
        ASSERT_EQ(range(lo, lo_inc, hi, hi_inc), want)
            << "lower " << (le ? json::to_json(index_scalar_to_value(*lo)) : "-") << ", upper "
            << (he ? json::to_json(index_scalar_to_value(*hi)) : "-") << ", inclusive " << incl;
      }
    }
  }
}

TEST_F(LookupsTest, EntryProbe) {
  node(Value(1));
  node(Value(), "M");
  // This node gives label M an entry under q, so a probe that looked at the label without the
  // property would wrongly answer true for p.
  write([&](lmdb::Txn& t) {
    return insert_node(s(), t, {"M"}, Value::object({{"q", 1}}));
  }).value();
  EXPECT_TRUE(node_prop_index_has_entries(s(), "L", "p").value());
  EXPECT_FALSE(node_prop_index_has_entries(s(), "M", "p").value());  // only a null, not indexed
  EXPECT_FALSE(node_prop_index_has_entries(s(), "L", "never").value());
  EXPECT_FALSE(node_prop_index_has_entries(s(), "Nobody", "p").value());
}

TEST_F(LookupsTest, ListingsInKeyOrderWithNames) {
  for (int i = 0; i <= 10; ++i)
    ASSERT_TRUE(create_node_required_constraint(*handle_, "L" + std::to_string(i), "k").ok());
  ASSERT_TRUE(create_node_unique_constraint(*handle_, "L2", "j").ok());
  put_raw(s().meta, "idx_meta:node:l:99:p:0", std::string(1, '\x01'));  // no such label
  put_raw(s().meta, "idx_meta:node:l:x:p:0", std::string(1, '\x01'));   // not an id
  put_raw(s().meta, "idx_meta:node:l:3:p:1", "");                       // empty kind

  // The rows for label 99 and label x must be left out. The row with the empty kind stays and
  // counts as kind 0, which yields L3.j=0.
  auto rows = list_node_prop_indexes(s()).value();
  std::vector<std::string> got;
  for (const auto& r : rows)
    got.push_back(r.name + "." + r.property + "=" + std::to_string(r.kind));
  // Label ids 0..10 belong to L0..L10; property k is id 0, j is id 1. By
  // key bytes, "10:" sorts before "1:".
  EXPECT_EQ(got, (std::vector<std::string>{"L0.k=2", "L10.k=2", "L1.k=2", "L2.k=2", "L2.j=1",
                                           "L3.k=2", "L3.j=0", "L4.k=2", "L5.k=2", "L6.k=2",
                                           "L7.k=2", "L8.k=2", "L9.k=2"}));

  must_write([&](lmdb::Txn& t) {
    return create_edge_prop_index(s(), t, "KNOWS", "since", IndexKind::Plain);
  });
  // Edge types are numbered apart from labels: KNOWS has type id 0 although L0 has label id 0.
  auto edges = list_edge_prop_indexes(s()).value();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0], (PropIndexInfo{"KNOWS", "since", 0}));

  EXPECT_EQ(label_name_by_id(s(), 10).value(), "L10");
  // An id without a name is a successful call holding no name, not an error.
  EXPECT_FALSE(label_name_by_id(s(), 500).value());
  EXPECT_EQ(type_name_by_id(s(), 0).value(), "KNOWS");
}

TEST_F(LookupsTest, CorruptCatalogIdsAreReported) {
  node(Value(1));
  // Replaces the stored id of L with three bytes. The lookup must report this instead of treating
  // L as an unknown label.
  put_raw(s().meta, "label:L", "abc");
  auto r = index_lookup_eq(s(), "L", "p", int64_t{1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "corrupt storage: label id must be 4 bytes");

  // The byte 0xff cannot occur in UTF-8. The bad label id is still in place here, so just the kind
  // of the error is checked.
  put_raw(s().meta, std::string("bad\xff", 4), "");
  auto listed = list_node_prop_indexes(s());
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().kind, CoreErrorKind::Storage);
}

}  // namespace
}  // namespace dadavid::core
