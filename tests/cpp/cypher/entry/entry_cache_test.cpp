// The per-thread parse cache: eviction of the least recently used entry,
// the text-size limit, exact keys, shared statements and cached failures.
#include <gtest/gtest.h>

#include <thread>

#include "cypher/entry/parse_cache.h"
#include "cypher/entry/query_entry.h"
#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

CachedParse error_value(std::string text) {
  return err(CypherError::parse(std::move(text)));
}

std::string text_n(int i) {
  return "RETURN " + std::to_string(i);
}

class ParseCacheTest : public ::testing::Test {
 protected:
  // Fills the cache with texts 1..256, in that order.
  void fill() {
    for (int i = 1; i <= 256; ++i) cache.insert(text_n(i), error_value(text_n(i)));
    ASSERT_EQ(cache.size(), ParseCache::kCapacity);
  }
  ParseCache cache;
};

TEST_F(ParseCacheTest, EvictsTheLeastRecentlyUsed) {
  fill();
  // Looked up after insertion, text 1 counts as used at its lookup.
  ASSERT_TRUE(cache.lookup(text_n(1)));
  cache.insert(text_n(257), error_value("x"));
  EXPECT_EQ(cache.size(), ParseCache::kCapacity);
  EXPECT_TRUE(cache.contains(text_n(1)));
  EXPECT_FALSE(cache.contains(text_n(2)));
  EXPECT_TRUE(cache.contains(text_n(257)));
  // Next in line is text 3; a miss takes a tick but marks nothing.
  EXPECT_FALSE(cache.lookup("RETURN nothing"));
  cache.insert(text_n(258), error_value("x"));
  EXPECT_FALSE(cache.contains(text_n(3)));
  EXPECT_TRUE(cache.contains(text_n(4)));
}

TEST_F(ParseCacheTest, ReplacingAKeyEvictsNothing) {
  fill();
  cache.insert(text_n(2), error_value("replaced"));
  EXPECT_EQ(cache.size(), ParseCache::kCapacity);
  EXPECT_TRUE(cache.contains(text_n(1)));
  auto hit = cache.lookup(text_n(2));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->error().message, "replaced");
  // Replacing renewed text 2, so text 1 is now the oldest.
  cache.insert(text_n(300), error_value("x"));
  EXPECT_FALSE(cache.contains(text_n(1)));
  EXPECT_TRUE(cache.contains(text_n(2)));
}

TEST_F(ParseCacheTest, KeysAreExactTexts) {
  cache.insert("RETURN 1", error_value("a"));
  EXPECT_FALSE(cache.lookup("return 1"));
  EXPECT_FALSE(cache.lookup("RETURN  1"));
  EXPECT_FALSE(cache.lookup(" RETURN 1"));
  EXPECT_TRUE(cache.lookup("RETURN 1"));
}

// A text padded with a comment to an exact byte length.
std::string text_of_length(size_t n) {
  std::string s = "RETURN 1 //";
  s.resize(n, 'x');
  return s;
}

TEST(ParseQueryCached, TextLimitIsInclusive) {
  ParseCache& cache = thread_parse_cache();
  cache.clear();
  const std::string at_limit = text_of_length(8192);
  const std::string over = text_of_length(8193);
  ASSERT_TRUE(parse_query_cached(at_limit).ok());
  ASSERT_TRUE(parse_query_cached(over).ok());
  EXPECT_TRUE(cache.contains(at_limit));
  EXPECT_FALSE(cache.contains(over));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ParseQueryCached, HitsShareTheStatement) {
  thread_parse_cache().clear();
  auto first = parse_query_cached("MATCH (n) RETURN n");
  auto second = parse_query_cached("MATCH (n) RETURN n");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value().statement.get(), second.value().statement.get());
  EXPECT_EQ(first.value().statement.use_count(), 3);  // both results and the cache
}

TEST(ParseQueryCached, FailuresRepeatFromTheCache) {
  thread_parse_cache().clear();
  const std::string texts[] = {"MATCH (n", "MATCH (n) RETURN m", "RETURN 1 \x01"};
  for (const std::string& text : texts) {
    auto first = parse_query_cached(text);
    ASSERT_FALSE(first.ok()) << text;
    EXPECT_TRUE(thread_parse_cache().contains(text));
    auto second = parse_query_cached(text);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(first.error(), second.error());
    EXPECT_EQ(second.error().message, parse_query(text).error().message);
  }
}

TEST(ParseQueryCached, DeepFlagIsKept) {
  thread_parse_cache().clear();
  const std::string deep = "RETURN " + testing::repeat("(", 15) + "1" + testing::repeat(")", 15);
  ASSERT_TRUE(parse_query_cached(deep).ok());
  auto hit = parse_query_cached(deep);
  ASSERT_TRUE(hit.ok());
  EXPECT_TRUE(hit.value().deep);
  EXPECT_FALSE(parse_query_cached("RETURN 1").value().deep);
}

TEST(ParseQueryCached, EachThreadHasItsOwn) {
  thread_parse_cache().clear();
  ASSERT_TRUE(parse_query_cached("RETURN 1").ok());
  bool seen_elsewhere = true;
  size_t size_elsewhere = 99;
  std::thread([&] {
    seen_elsewhere = thread_parse_cache().contains("RETURN 1");
    size_elsewhere = thread_parse_cache().size();
  }).join();
  EXPECT_FALSE(seen_elsewhere);
  EXPECT_EQ(size_elsewhere, 0u);
  EXPECT_TRUE(thread_parse_cache().contains("RETURN 1"));
}

// parse_query, the entry explain uses, neither reads nor fills the cache.
TEST(ParseQueryCached, ParseQueryLeavesTheCacheAlone) {
  thread_parse_cache().clear();
  ASSERT_FALSE(parse_query("MATCH (n").ok());
  ASSERT_TRUE(parse_query("RETURN 1").ok());
  EXPECT_EQ(thread_parse_cache().size(), 0u);
}

}  // namespace
}  // namespace dadavid::cypher
