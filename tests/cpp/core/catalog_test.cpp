// The name catalog, id counters and counts in `meta`.
#include "core/store/catalog.h"

#include "temp_db.h"

namespace dadavid::core {
namespace {

using testing::bytes;

// Each test works on the storage that TempDb supplies. Catalog calls run inside transactions, and
// raw() then looks at the bytes left in `meta`, so the tests pin the stored layout as well as the
// returned ids.
class CatalogTest : public testing::TempDb {};

TEST_F(CatalogTest, FirstNamesGetIdZeroAndWriteTheirKeys) {
  auto id = write([&](lmdb::Txn& t) { return get_or_create_label_id(s(), t, "Person"); });
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, 0u);
  // An id is stored in four bytes but a counter in eight, big-endian. The counter holds the next
  // id to hand out, so after id 0 it reads 1.
  EXPECT_EQ(raw(s().meta, "label:Person"), bytes({0, 0, 0, 0}));
  EXPECT_EQ(raw(s().meta, "next_label_id"), bytes({0, 0, 0, 0, 0, 0, 0, 1}));

  // A second call finds the name and writes nothing more.
  auto again = write([&](lmdb::Txn& t) { return get_or_create_label_id(s(), t, "Person"); });
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(raw(s().meta, "next_label_id"), bytes({0, 0, 0, 0, 0, 0, 0, 1}));

  // Property keys count from their own zero although a label already exists, and they also store a
  // reverse entry whose key ends in the decimal id.
  auto k = write([&](lmdb::Txn& t) { return get_or_create_prop_key_id(s(), t, "name"); });
  EXPECT_EQ(*k, 0u);
  EXPECT_EQ(raw(s().meta, "prop_key_name:0"), "name");
  EXPECT_EQ(raw(s().meta, "next_prop_key_id"), bytes({0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(CatalogTest, LabelsAndTypesAreSeparateNameSpaces) {
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    // Each space has its own counter: the labels "X", "Y" and "" take 0, 1 and 2, while the type
    // "X" starts again at 0.
    EXPECT_EQ(*get_or_create_label_id(s(), t, "X"), 0u);
    EXPECT_EQ(*get_or_create_label_id(s(), t, "Y"), 1u);
    EXPECT_EQ(*get_or_create_type_id(s(), t, "X"), 0u);
    EXPECT_EQ(*get_or_create_label_id(s(), t, ""), 2u);  // empty names are names
    return {};
  });
  lmdb::Txn r = begin_read(s()).value();
  EXPECT_EQ(*find_name_by_id(s(), r, kLabelPrefix, 1).value(), "Y");
  EXPECT_EQ(*find_name_by_id(s(), r, kTypePrefix, 0).value(), "X");
  // An id or name that was not allocated is a successful result holding an empty optional, not an
  // error, so callers must check both layers.
  EXPECT_FALSE(find_name_by_id(s(), r, kTypePrefix, 7).value().has_value());
  EXPECT_FALSE(get_label_id(s(), r, "never").value().has_value());
}

TEST_F(CatalogTest, LookupsDoNotCreate) {
  lmdb::Txn r = begin_read(s()).value();
  EXPECT_FALSE(get_label_id(s(), r, "L").value());
  EXPECT_FALSE(get_prop_key_name(s(), r, 0).value());
  r.abort();
  // A failed lookup leaves neither a name entry nor a counter behind.
  EXPECT_FALSE(raw(s().meta, "label:L"));
  EXPECT_FALSE(raw(s().meta, "next_label_id"));
}

TEST_F(CatalogTest, AbortedAllocationIsHandedOutAgain) {
  {
    // The transaction ends uncommitted with this block, which rolls the counter back. The block
    // must close before write() below, because LMDB lets one write transaction run at a time.
    lmdb::Txn t = begin_write(s()).value();
    EXPECT_EQ(allocate_id(s(), t, kNextNodeId).value(), 0u);
  }  // aborted
  auto id = write([&](lmdb::Txn& t) { return allocate_id(s(), t, kNextNodeId); });
  EXPECT_EQ(*id, 0u);
}

TEST_F(CatalogTest, CountsClampAtZero) {
  struct Case {
    int64_t start;
    int64_t delta;
    uint64_t expected;
  };
  // A sum below zero is stored as 0: 5 - 7 gives 0 rather than wrapping to a huge unsigned count,
  // while 2 + 1 gives 3.
  const Case cases[] = {{0, -1, 0}, {5, -7, 0}, {2, 1, 3}, {0, 0, 0}, {3, -3, 0}};
  // Each case gets a label id of its own, so no count carries over from the case before.
  uint32_t label = 0;
  for (const Case& c : cases) {
    must_write([&](lmdb::Txn& t) -> CoreResult<void> {
      // A zero start is skipped, so {0, -1} and {0, 0} apply their delta to a key that does not
      // exist yet.
      if (c.start) DADAVID_TRY(add_label_count(s(), t, label, c.start));
      return add_label_count(s(), t, label, c.delta);
    });
    lmdb::Txn r = begin_read(s()).value();
    EXPECT_EQ(read_label_count(s(), r, label).value(), c.expected) << c.start << " + " << c.delta;
    // The key is written even at zero.
    EXPECT_TRUE(raw(s().meta, "stats:l:" + std::to_string(label)).has_value());
    ++label;
  }
}

TEST_F(CatalogTest, CorruptValuesFailWithTheirFixedTexts) {
  // Each planted value breaks one rule: 7 bytes where a counter needs 8, then 3, 5 and 1 where an
  // id needs 4, and a name that is not UTF-8.
  put_raw(s().meta, "next_node_id", std::string(7, '\0'));
  put_raw(s().meta, "label:Bad", std::string(3, '\0'));
  put_raw(s().meta, "type:Bad", std::string(5, '\0'));
  put_raw(s().meta, "prop_key:Bad", std::string(1, '\0'));
  put_raw(s().meta, "prop_key_name:9", "\xff\xfe");
  // One write transaction serves all five calls, so a call that fails on corrupt data must leave
  // it usable for the next.
  lmdb::Txn t = begin_write(s()).value();
  EXPECT_EQ(allocate_id(s(), t, kNextNodeId).error().message(),
            "corrupt storage: counter must be 8 bytes");
  EXPECT_EQ(get_or_create_label_id(s(), t, "Bad").error().message(),
            "corrupt storage: label id must be 4 bytes");
  EXPECT_EQ(get_type_id(s(), t, "Bad").error().message(),
            "corrupt storage: type id must be 4 bytes");
  EXPECT_EQ(get_prop_key_id(s(), t, "Bad").error().message(),
            "corrupt storage: prop key id must be 4 bytes");
  EXPECT_EQ(get_prop_key_name(s(), t, 9).error().message(),
            "corrupt storage: invalid prop key name utf8");
  t.abort();
  EXPECT_EQ(raw(s().meta, "next_node_id"), std::string(7, '\0'));  // unchanged
}

TEST_F(CatalogTest, ReverseLookupFailsOnANonUtf8KeyBeforeTheMatch) {
  put_raw(s().meta, "\xff\x01", "x");
  // This entry holds the very id looked up below, so a lookup that ignored the key's encoding
  // would report a match instead of the expected error.
  put_raw(s().meta, "label:\xff", bytes({0, 0, 0, 0}));
  lmdb::Txn r = begin_read(s()).value();
  auto name = find_name_by_id(s(), r, kLabelPrefix, 0);
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error().kind, CoreErrorKind::Storage);
  // rfind from position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(name.error().message().rfind("storage: error while decoding: ", 0), 0u);
}

// A name is a key behind its prefix: one byte past LMDB's key limit is
// refused by name and limit, and looked up it is simply absent.
TEST_F(CatalogTest, NamesLongerThanTheKeyLimitAllowsAreRefusedAndAbsent) {
  using GetOrCreate = CoreResult<uint32_t> (*)(const GraphStorage&, lmdb::Txn&, std::string_view);
  using Get = CoreResult<std::optional<uint32_t>> (*)(const GraphStorage&, const lmdb::Txn&,
                                                      std::string_view);
  // A limit is 511 less the length of the prefix: "label:" takes 6 and leaves 505, "type:" takes 5
  // and leaves 506, "prop_key:" takes 9 and leaves 502.
  struct Case {
    const char* what;
    size_t limit;
    GetOrCreate create;
    Get get;
  } cases[] = {
      {"label", 505, get_or_create_label_id, get_label_id},
      {"relationship type", 506, get_or_create_type_id, get_type_id},
      {"property key", 502, get_or_create_prop_key_id, get_prop_key_id},
  };
  // The limits in the table hold for this key size alone, so the test stops here if LMDB was built
  // with another.
  ASSERT_EQ(s().env->max_key_size(), 511u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With a label, `fits` fills the key to exactly 511 bytes and `over` would need 512.
    const std::string fits(c.limit, 'n'), over(c.limit + 1, 'n');
    EXPECT_TRUE(write([&](lmdb::Txn& t) { return c.create(s(), t, fits); }).ok());
    auto refused = write([&](lmdb::Txn& t) { return c.create(s(), t, over); });
    ASSERT_FALSE(refused.ok());
    // The message quotes the first 32 bytes of the name and then gives its full length, which
    // keeps the text short.
    EXPECT_EQ(refused.error().message(),
              "invalid argument: " + std::string(c.what) + " \"" + std::string(32, 'n') +
                  "...\" is " + std::to_string(c.limit + 1) + " bytes long; a " + c.what +
                  " may have at most " + std::to_string(c.limit) + " bytes");
    lmdb::Txn r = begin_read(s()).value();
    EXPECT_TRUE(c.get(s(), r, fits).value().has_value());
    EXPECT_FALSE(c.get(s(), r, over).value().has_value());
  }
}

TEST_F(CatalogTest, NodePropertyKeysAreCheckedAgainstTheCatalogLimit) {
  json::Value props = json::Value::empty_object();
  props.set(std::string(502, 'k'), json::Value(uint64_t{1}));
  EXPECT_TRUE(check_node_prop_keys(s(), props).ok());
  // The 502-byte key stays in the object, so a single long key among good ones is enough for a
  // refusal.
  props.set(std::string(503, 'k'), json::Value(uint64_t{1}));
  auto refused = check_node_prop_keys(s(), props);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidArgument);
}

TEST(ParseDecimal, AcceptsOnlyPlainUnsigned32BitNumbers) {
  EXPECT_EQ(parse_u32_decimal("12"), 12u);
  EXPECT_EQ(parse_u32_decimal("+7"), 7u);
  EXPECT_EQ(parse_u32_decimal("4294967295"), 4294967295u);
  // One leading plus is accepted, but it needs digits after it and no second sign. 4294967296 is
  // one past the 32-bit maximum and is refused rather than wrapped to 0.
  for (std::string_view bad : {"", "+", "-", "-1", "1a", " 1", "4294967296", "++1"})
    EXPECT_FALSE(parse_u32_decimal(bad).has_value()) << bad;
}

}  // namespace
}  // namespace dadavid::core
