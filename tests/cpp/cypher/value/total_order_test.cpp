// The total order of ORDER BY, min and max: kinds rank maps, lists, texts,
// booleans, numbers (the NaN marker after them), null; and the ORDER BY
// comparison that prefers the partial order where it answers.
#include "cypher/value/total_order.h"

#include <gtest/gtest.h>

#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"
#include "json/reader.h"
#include "value/json_text.h"

namespace dadavid::cypher {
namespace {

using testing::js;

char symbol(Ordering o) {
  switch (o) {
    case Ordering::Less:
      return '<';
    case Ordering::Equal:
      return '=';
    case Ordering::Greater:
      return '>';
    default:
      return '?';
  }
}

TEST(TotalOrder, PairsOfValues) {
  struct Case {
    std::string_view a, b;
    char total;     // compare_values_total
    char order_by;  // compare_order_key, ascending
  };
  const Case cases[] = {
      {R"({"a":1})", "[1]", '<', '<'},
      {"[1]", R"("b")", '<', '<'},
      {R"("b")", "true", '<', '<'},
      {"true", "1.5", '<', '<'},
      {"false", "true", '<', '<'},
      {"2", R"({"__type__":"__NaN__"})", '<', '<'},
      {R"({"__type__":"__NaN__"})", "null", '<', '<'},
      {R"({"__type__":"__NaN__"})", R"({"__type__":"__NaN__"})", '=', '='},
      {"null", "null", '=', '='},
      {"1", "1.0", '=', '='},
      {"-3", "2.5", '<', '<'},
      // Beyond 2^53 integers compare exactly; 2^63 reaches the floats.
      {"9007199254740993", "9007199254740992", '>', '>'},
      {"9223372036854775808", "9223372036854775807", '=', '='},
      {R"("ab")", R"("abc")", '<', '<'},
      {R"("b")", R"("abc")", '>', '>'},
      {"[1,2]", "[1,3]", '<', '<'},
      {"[1,3]", "[2]", '<', '<'},
      {"[1]", "[1,0]", '<', '<'},
      // Lists compare element by element in the total order: a null
      // element makes them incomparable for the partial order only.
      {"[null]", "[1]", '>', '>'},
      {"[[1,null],2]", "[[1,null],1]", '>', '>'},
      {R"([1,"a"])", "[1,2]", '<', '<'},
      // The infinities are numbers, below NaN.
      {R"({"__type__":"__Infinity__"})", R"({"__type__":"__-Infinity__"})", '>', '>'},
      {R"({"__type__":"__-Infinity__"})", "-9223372036854775808", '<', '<'},
      {R"({"__type__":"__Infinity__"})", "1.7976931348623157e308", '>', '>'},
      {R"({"__type__":"__Infinity__"})", R"({"__type__":"__NaN__"})", '<', '<'},
      {R"({"__type__":"__Infinity__"})", R"({"__type__":"__Infinity__"})", '=', '='},
      {R"({"__type__":"__Infinity__"})", "true", '>', '>'},
      // Maps the partial order cannot order tie.
      {R"({"a":1})", R"({"a":2})", '=', '='},
      {R"({"__type__":"Date","__sort_key__":"b"})", R"({"__type__":"Date","__sort_key__":"a"})",
       '>', '>'},
      {R"({"__type__":"Date","__sort_key__":"a"})", R"({"__type__":"Time","__sort_key__":"b"})",
       '=', '='},
  };
  for (const Case& c : cases) {
    const Value a = js(c.a), b = js(c.b);
    EXPECT_EQ(symbol(compare_values_total(a, b)), c.total) << c.a << " vs " << c.b;
    EXPECT_EQ(symbol(compare_order_key(a, b, true)), c.order_by) << c.a << " vs " << c.b;
    // Descending is the exact reverse, ties included.
    const char reversed = c.order_by == '<' ? '>' : (c.order_by == '>' ? '<' : '=');
    EXPECT_EQ(symbol(compare_order_key(a, b, false)), reversed) << c.a << " vs " << c.b;
  }
}

// Nesting deep enough to overflow a recursive walk.
TEST(TotalOrder, DeepListsNeedNoStack) {
  const int depth = 200000;
  Value a = Value::array({Value(1)}), b = Value::array({Value(2)});
  for (int i = 0; i < depth; ++i) {
    a = Value::array({a});
    b = Value::array({b});
  }
  EXPECT_EQ(compare_values_total(a, b), Ordering::Less);
  EXPECT_EQ(compare_values_total(b, a), Ordering::Greater);
  EXPECT_EQ(compare_values_total(a, a), Ordering::Equal);
}

}  // namespace
}  // namespace dadavid::cypher
