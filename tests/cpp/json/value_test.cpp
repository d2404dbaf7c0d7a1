#include "json/value.h"

#include <gtest/gtest.h>

namespace dadavid::json {
namespace {

TEST(Value, IntegersAndFloatsAreDistinct) {
  EXPECT_EQ(Value(1), Value(uint64_t{1}));
  EXPECT_FALSE(Value(1) == Value(1.0));
  EXPECT_FALSE(Value::array({Value(1)}) == Value::array({Value(1.0)}));
  EXPECT_EQ(Value(-1).kind(), Kind::I64);
  EXPECT_EQ(Value(0).kind(), Kind::U64);
  EXPECT_EQ(Value(int64_t{5}).kind(), Kind::U64);
}

TEST(Value, StringsInlineAndHeap) {
  for (std::string s : {std::string(), std::string("abc"), std::string(14, 'x'),
                        std::string(15, 'y'), std::string(1000, 'z')}) {
    Value v(s);
    EXPECT_EQ(v.as_string(), s);
    Value copy = v;
    EXPECT_EQ(copy, v);
    Value moved = std::move(copy);
    EXPECT_EQ(moved.as_string(), s);
  }
}

TEST(Value, ObjectSortsKeysAndLastDuplicateWins) {
  Value o = Value::object({{"b", 1}, {"a", 2}, {"b", 3}});
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.as_object()[0].key, "a");
  EXPECT_EQ(o.as_object()[1].key, "b");
  EXPECT_EQ(*o.find("b"), Value(3));
  EXPECT_EQ(o.find("c"), nullptr);
}

TEST(Value, MutatorsCopyWhenShared) {
  Value a = Value::object({{"k", 1}});
  Value b = a;
  b.set("k", 2);
  b.set("a", "x");
  EXPECT_EQ(*a.find("k"), Value(1));
  EXPECT_EQ(*b.find("k"), Value(2));
  EXPECT_EQ(b.as_object()[0].key, "a");
  EXPECT_TRUE(b.erase("a"));
  EXPECT_FALSE(b.erase("a"));
  Value arr;
  arr.push_back(1);
  Value arr2 = arr;
  arr2.push_back(2);
  EXPECT_EQ(arr.size(), 1u);
  EXPECT_EQ(arr2.size(), 2u);
}

TEST(Value, MarkerMemberIsFoundWithoutSearchAndKeptCurrent) {
  Value plain = Value::object({{"b", 1}, {"a", 2}});
  EXPECT_EQ(plain.marker(), nullptr);
  Value node = Value::object({{"id", 5}, {"__type__", "__Node__"}, {"A", 1}});
  ASSERT_NE(node.marker(), nullptr);
  EXPECT_EQ(node.marker()->as_string(), "__Node__");
  Value copy = node;  // the noted position travels with the value
  EXPECT_EQ(copy.marker()->as_string(), "__Node__");
  copy.set("__type__", Value("__Edge__"));
  EXPECT_EQ(copy.marker()->as_string(), "__Edge__");
  EXPECT_EQ(node.marker()->as_string(), "__Node__");
  copy.set("0", 1);  // shifts the marker's position
  EXPECT_EQ(copy.marker()->as_string(), "__Edge__");
  EXPECT_TRUE(copy.erase("__type__"));
  EXPECT_EQ(copy.marker(), nullptr);
  plain.set("__type__", Value("x"));
  EXPECT_EQ(plain.marker()->as_string(), "x");
  EXPECT_EQ(Value(5).marker(), nullptr);
  EXPECT_EQ(Value::empty_object().marker(), nullptr);
  Value moved = std::move(node);
  EXPECT_EQ(moved.marker()->as_string(), "__Node__");
  EXPECT_TRUE(node.is_null());
}

TEST(Value, DeepNestingReleasesAndComparesWithoutRecursion) {
  Value a, b;
  for (int i = 0; i < 200000; ++i) {
    a = Value::array({std::move(a)});
    b = Value::array({std::move(b)});
  }
  EXPECT_EQ(a, b);
  a = Value();  // must not overflow the stack
  b = Value();
}

}  // namespace
}  // namespace dadavid::json
