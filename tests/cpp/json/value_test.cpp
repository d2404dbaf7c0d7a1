/*
 * Builds JSON values and checks how they compare, copy, move, change and release. Equality is
 * strict about number kinds, a change made through one copy must not show in another, and work on
 * values nested 100000 levels or more must not use call stack for each level. Each test builds its
 * own values, so none depends on another having run.
 */
#include "json/value.h"

#include <gtest/gtest.h>

namespace dadavid::json {
namespace {

TEST(Value, IntegersAndFloatsAreDistinct) {
  // A non-negative integer is held as U64 whatever the signedness of its source type, and -1 as
  // I64. With one kind per number, 1 from an int and 1 from a uint64_t compare equal.
  EXPECT_EQ(Value(1), Value(uint64_t{1}));
  EXPECT_FALSE(Value(1) == Value(1.0));
  EXPECT_FALSE(Value::array({Value(1)}) == Value::array({Value(1.0)}));
  EXPECT_EQ(Value(-1).kind(), Kind::I64);
  EXPECT_EQ(Value(0).kind(), Kind::U64);
  EXPECT_EQ(Value(int64_t{5}).kind(), Kind::U64);
}

TEST(Value, StringsInlineAndHeap) {
  // Lengths 14 and 15 sit on either side of the switch from inline to heap storage.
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
  // "b" comes in as 1 and then 3, and must end as one member holding 3. Sorting by key must
  // therefore not lose the input order of equal keys.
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
  // b was copied from a, so set must give b its own members first; otherwise a would read 2 as
  // well.
  b.set("k", 2);
  b.set("a", "x");
  EXPECT_EQ(*a.find("k"), Value(1));
  EXPECT_EQ(*b.find("k"), Value(2));
  EXPECT_EQ(b.as_object()[0].key, "a");
  EXPECT_TRUE(b.erase("a"));
  EXPECT_FALSE(b.erase("a"));
  // A default value is null, and the first push_back turns it into an array.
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
  // Keys sort bytewise as "A", "__type__", "id", so the marker lands at index 1, neither first nor
  // last.
  Value node = Value::object({{"id", 5}, {"__type__", "__Node__"}, {"A", 1}});
  ASSERT_NE(node.marker(), nullptr);
  EXPECT_EQ(node.marker()->as_string(), "__Node__");
  Value copy = node;  // the noted position travels with the value
  EXPECT_EQ(copy.marker()->as_string(), "__Node__");
  copy.set("__type__", Value("__Edge__"));
  EXPECT_EQ(copy.marker()->as_string(), "__Edge__");
  EXPECT_EQ(node.marker()->as_string(), "__Node__");
  // "0" sorts before "A", so the marker moves from index 1 to 2; a stale position would give the
  // member "A".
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
  // The two values were built apart and share no levels, so the comparison has to walk all 200000
  // of them.
  EXPECT_EQ(a, b);
  a = Value();  // must not overflow the stack
  b = Value();
}

TEST(Value, StrictEqualityOfTextsAndScalars) {
  const std::string k16 = "0123456789abcdef", k17 = k16 + "g";
  auto with = [](std::string s, size_t i, char c) {
    s[i] = c;
    return s;
  };
  // The changed bytes sit at word edges: index 7 ends the first 8 bytes, 15 ends the second, and
  // 16 is the one byte left over in the 17-byte text.
  const struct {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value(""), Value(""), true},
      {Value("a"), Value(std::string_view("a\0", 2)), false},  // short texts: lengths count
      {Value("abc"), Value("abd"), false},
      {Value("abcdefg"), Value("abcdefh"), false},
      {Value(k16), Value(k16), true},
      {Value(k16), Value(with(k16, 7, 'X')), false},  // keys of 8 to 16 bytes, compared in words
      {Value(k16), Value(with(k16, 15, 'X')), false},
      {Value(k17), Value(with(k17, 16, 'X')), false},
      {Value(std::string(14, 'x')), Value(std::string(15, 'x')), false},  // inline and heap
      {Value(std::string(300, 'x')), Value(std::string(300, 'x')), true},
      {Value(0.0), Value(-0.0), true},
      {Value(1), Value(-1), false},
      {Value(true), Value(true), true},
      {Value(true), Value(false), false},
      {Value(), Value(false), false},
      {Value::object({{k16, 1}}), Value::object({{with(k16, 3, 'X'), 1}}), false},
      {Value::object({{"a", 1}}), Value::object({{"a", 1}, {"b", 2}}), false},
      {Value::array({Value("x"), Value(1)}), Value::array({Value("x"), Value(1)}), true},
      {Value::array({Value("x"), Value(1)}), Value::array({Value("x"), Value(1.0)}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.as_string() << " / " << c.b.as_string();
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(Value, DeepCopySharesNothing) {
  const std::string long_text(100, 'q');
  Value v = Value::object({{"__type__", "__Node__"},
                           {"id", 7},
                           {"properties", Value::object({{"name", long_text}, {"x", -1.5}})},
                           {"tags", Value::array({Value("a"), Value(long_text), Value()})}});
  Value copy = v.deep_copy();
  EXPECT_EQ(copy, v);
  ASSERT_NE(copy.marker(), nullptr);
  EXPECT_EQ(copy.marker()->as_string(), "__Node__");
  // Equality cannot tell a deep copy from a shared one, so addresses are compared as well, at the
  // top and inside.
  EXPECT_NE(&copy.as_object(), &v.as_object());
  const Value& props = *copy.find("properties");
  EXPECT_NE(&props.as_object(), &v.find("properties")->as_object());
  // The text is 100 bytes long and so on the heap; an inline text would have a different address
  // even in a shallow copy.
  EXPECT_NE(props.find("name")->as_string().data(),
            v.find("properties")->find("name")->as_string().data());
  EXPECT_NE(copy.find("tags")->as_array()[1].as_string().data(),
            v.find("tags")->as_array()[1].as_string().data());
  // The original outlives the copy and the copy the original.
  Value kept = copy.find("properties")->deep_copy();
  copy = Value();
  v = Value();
  EXPECT_EQ(kept.find("name")->as_string(), long_text);
}

TEST(Value, DeepNestingOfMapsAndListsWithoutRecursion) {
  Value a, b;
  for (int i = 0; i < 100000; ++i) {
    a = i % 2 ? Value::array({std::move(a), Value("s")}) : Value::object({{"k", std::move(a)}});
    b = i % 2 ? Value::array({std::move(b), Value("s")}) : Value::object({{"k", std::move(b)}});
  }
  EXPECT_EQ(a, b);
  Value copy = a.deep_copy();
  EXPECT_EQ(copy, a);
  // A difference at the very bottom is found.
  Value c = Value::object({{"k", Value("other")}});
  // Starts at 1 because c already holds the innermost object, which a gets in pass 0. The shapes
  // then match and only the bottom value differs, null against "other".
  for (int i = 1; i < 100000; ++i)
    c = i % 2 ? Value::array({std::move(c), Value("s")}) : Value::object({{"k", std::move(c)}});
  EXPECT_FALSE(c == a);
  a = Value();  // must not overflow the stack
  copy = Value();
  c = Value();
  // The last pass, i = 99999, is odd, so the outermost level is a list of two elements.
  EXPECT_EQ(b.size(), 2u);
}

}  // namespace
}  // namespace dadavid::json
