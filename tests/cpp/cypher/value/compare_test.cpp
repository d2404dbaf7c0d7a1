// Equality, ordering and the comparison operators: the cases of the
// language's rules as a table, and a differential run of `compare_values`
// against a plain recursive reading of the same rules over many mixed
// values, with the order laws checked on the way.
#include <gtest/gtest.h>

#include <random>

#include "cypher/value/compare.h"
#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"
#include "json/reader.h"
#include "value/json_text.h"

namespace dadavid::cypher {
namespace {

using testing::js;

// Comparison is checked from two sides. A table of operator cases goes through `compare_truth`,
// with `truth_text` making the three-valued answers readable in failures. The `ref_` functions
// then answer the same questions by plain recursion, and every ordered pair drawn from 160 random
// values must get the same order and equality from them as from `compare_values` and
// `values_equal_truth`. The orders found on that pass are kept in a table, which the last loops
// scan for transitivity.
std::string truth_text(Truth t) {
  return t == Truth::Null ? "null" : (t == Truth::True ? "true" : "false");
}

// The fields are views, so the strings the test builds for its marker maps must outlive the table
// that refers to them.
struct OpCase {
  std::string_view a, op, b, expected;
};

// Text that matches none of the first five operators is taken as `>=`, so a misspelt operator in a
// row would quietly test the wrong comparison.
Comparison comparison_of(std::string_view op) {
  if (op == "=") return Comparison::Eq;
  if (op == "<>") return Comparison::Ne;
  if (op == "<") return Comparison::Lt;
  if (op == ">") return Comparison::Gt;
  if (op == "<=") return Comparison::Le;
  return Comparison::Ge;
}

// JSON has no number form for NaN or the infinities, so the table writes them as marker maps.
constexpr std::string_view kNaN = R"({"__type__":"__NaN__"})";
constexpr std::string_view kInf = R"({"__type__":"__Infinity__"})";

TEST(Compare, OperatorTable) {
  const std::string nan(kNaN), inf(kInf), ninf(R"({"__type__":"__-Infinity__"})");
  const std::string inf_list = "[1," + inf + "]";
  const std::string date1 = R"({"__type__":"Date","__sort_key__":"a","year":1})";
  const std::string date2 = R"({"__type__":"Date","__sort_key__":"b","year":2})";
  // Shares its sort key with `date1` but not its year, so the two can be equal only if the key
  // alone is compared.
  const std::string date1b = R"({"__type__":"Date","__sort_key__":"a","year":9})";
  const std::string dt = R"({"__type__":"DateTime","__sort_key__":"a"})";
  const std::string node = R"({"__type__":"__Node__","id":1,"properties":{}})";
  // Operands of different kinds are unequal under `=` but give null under `<`. NaN against a
  // number is false for both, yet null against a string under `<`. In lists, equality lets one
  // unequal pair outweigh a null, so `[1,null] = [2,null]` is false, while ordering stops at the
  // first pair that is not equal and gives null if that pair cannot be ordered.
  const std::vector<OpCase> cases = {
      {"1", "=", "1.0", "true"},
      {"1", "<", "1.5", "true"},
      {"2", ">", "1.5", "true"},
      {"-1", "<", "0", "true"},
      {"\"B\"", "<", "\"a\"", "true"},
      {"\"\"", "<", "\"a\"", "true"},
      {"\"a\"", "<", "\"ab\"", "true"},
      {"\"\xc3\xa9\"", ">", "\"z\"", "true"},  // bytes, not collation
      {"false", "<", "true", "true"},
      {"true", "<", "1", "null"},
      {"1", "=", "\"1\"", "false"},
      {"1", "<>", "\"1\"", "true"},
      {"null", "=", "null", "null"},
      {"null", "<>", "1", "null"},
      {"null", "<", "1", "null"},
      {nan, "=", nan, "false"},
      {nan, "<>", nan, "true"},
      {nan, "=", "null", "null"},
      {nan, "<", "1", "false"},
      {"1", "<", nan, "false"},
      {nan, ">=", nan, "false"},
      {nan, "<", "\"a\"", "null"},
      {"[1,2]", "<", "[1,3]", "true"},
      {"[1,2]", "<", "[1,2,3]", "true"},
      {"[]", "<", "[1]", "true"},
      {"[]", "=", "[]", "true"},
      {"[1,2.0]", "=", "[1,2]", "true"},
      {"[1,null]", "=", "[1,null]", "null"},
      {"[1,null]", "=", "[2,null]", "false"},
      {"[null,1]", "=", "[null,2]", "false"},
      {"[1]", "=", "[1,2]", "false"},
      {"[1,null]", "<", "[1,2]", "null"},
      {"[1,\"a\"]", "<", "[1,2]", "null"},
      {"[1,2,\"x\"]", "<", "[1,3,5]", "true"},  // the first unequal pair decides
      {"[[1,2],3]", "<", "[[1,3],0]", "true"},
      {"{\"a\":1}", "=", "{\"a\":1.0}", "true"},
      {"{\"a\":null}", "=", "{\"a\":null}", "null"},
      {"{\"a\":1}", "=", "{\"b\":1}", "false"},
      {"{\"a\":1}", "=", "{\"a\":1,\"b\":2}", "false"},
      {"{\"a\":1}", "<", "{\"a\":2}", "null"},
      {date1, "<", date2, "true"},
      {date1, "=", date1b, "true"},  // same sort key
      {date1, "<", dt, "null"},
      {date1, "=", dt, "false"},
      {node, "<", node, "null"},
      {node, "=", node, "true"},
      {node, "=", R"({"__type__":"__Node__","id":1,"properties":{"a":1}})", "false"},
      // Marked maps are compared strictly: no integer-float conversion.
      {node, "=", R"({"__type__":"__Node__","id":1.0,"properties":{}})", "false"},
      {inf, "=", inf, "true"},
      {inf, "=", "1", "false"},
      // The infinities compare as the doubles they are.
      {inf, "<", "1", "false"},
      {inf, ">", "1", "true"},
      {inf, ">", "1.7976931348623157e308", "true"},
      {ninf, "<", "-9223372036854775808", "true"},
      {ninf, "<", inf, "true"},
      {inf, ">=", inf, "true"},
      {inf, "=", ninf, "false"},
      {inf, "<", nan, "false"},
      {inf, "<", "\"a\"", "null"},
      {inf_list, ">", "[1,2]", "true"},
      {"9223372036854775808", ">", "9223372036854775807", "false"},  // as doubles: equal
      {"9223372036854775808", "=", "9223372036854775807", "true"},
      {"18446744073709551615", ">", "-1", "true"},
      {"-9223372036854775808", "<", "9223372036854775807", "true"},
  };
  for (const auto& c : cases) {
    Truth t = compare_truth(js(c.a), js(c.b), comparison_of(c.op));
    EXPECT_EQ(truth_text(t), c.expected) << c.a << " " << c.op << " " << c.b;
  }
}

// A comparison that called itself for each level would need 200000 nested calls here, so both
// functions have to keep their pending work off the call stack. The two values are also destroyed
// at the end of the test, and their destructor meets the same depth.
TEST(Compare, DeeplyNestedListsNeedNoDeepStack) {
  Value a = Value(1), b = Value(1);
  for (int i = 0; i < 200000; ++i) {
    a = Value::array({a});
    b = Value::array({b});
  }
  EXPECT_EQ(values_equal_truth(a, b), Truth::True);
  EXPECT_EQ(compare_values(a, b), Ordering::Equal);
}

TEST(Compare, LabelsContainComparesBytes) {
  std::vector<std::string> labels = {"Person", "Admin"};
  EXPECT_TRUE(labels_contain(labels, "Admin"));
  EXPECT_FALSE(labels_contain(labels, "admin"));
  EXPECT_FALSE(labels_contain({}, "Person"));
}

// A direct, recursive reading of the rules, for the differential run.
Truth ref_equal(const Value& a, const Value& b);

// Three-valued AND: false beats null, and null beats true. For `[null,1] = [null,2]` the first
// pair makes the result null and the second turns it into false.
Truth ref_and(Truth acc, Truth t) {
  if (acc == Truth::False || t == Truth::False) return Truth::False;
  if (acc == Truth::Null || t == Truth::Null) return Truth::Null;
  return Truth::True;
}

// Where long double has a 64-bit mantissa, both integer kinds convert without rounding. The random
// values do not depend on that, since a double already holds each of their numbers exactly.
long double ref_number(const Value& v) {
  if (v.is_u64()) return static_cast<long double>(v.as_u64());
  if (v.is_i64()) return static_cast<long double>(v.as_i64());
  return v.as_f64();
}

// The order of the checks matters. Null comes before NaN because NaN against null is null, and NaN
// comes before the map branch because it is itself a marked map and would there be found equal to
// itself.
Truth ref_equal(const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return Truth::Null;
  if (is_nan_value(a) || is_nan_value(b)) return Truth::False;
  if (a.is_array() && b.is_array()) {
    // Lengths are compared before any element, so a null inside cannot soften the answer: `[null]`
    // against `[1,2]` is false, not null.
    if (a.size() != b.size()) return Truth::False;
    Truth acc = Truth::True;
    for (size_t i = 0; i < a.size(); ++i)
      acc = ref_and(acc, ref_equal(a.as_array()[i], b.as_array()[i]));
    return acc;
  }
  if (a.is_object() && b.is_object()) {
    // One marked side is enough to enter this branch. Two maps with the same marker and string
    // sort keys are equal when the keys are, whatever else they hold. All other pairs need strict
    // equality, where 1 and 1.0 differ.
    if (a.find(kTypeKey) || b.find(kTypeKey)) {
      std::string_view ta = type_marker(a), tb = type_marker(b);
      const Value* ka = a.find(kSortKeyKey);
      const Value* kb = b.find(kSortKeyKey);
      if (ta == tb && ka && kb && ka->is_string() && kb->is_string())
        return ka->as_string() == kb->as_string() ? Truth::True : Truth::False;
      return a == b ? Truth::True : Truth::False;
    }
    // With equal sizes and unique keys, finding each key of `a` in `b` proves that the key sets
    // match, so `b` needs no pass of its own. A missing key is false at once, even after a null
    // pair.
    if (a.size() != b.size()) return Truth::False;
    Truth acc = Truth::True;
    for (const auto& m : a.as_object()) {
      const Value* o = b.find(m.key);
      if (!o) return Truth::False;
      acc = ref_and(acc, ref_equal(m.value, *o));
    }
    return acc;
  }
  // Strict equality keeps an integer and a float apart, so numbers must be caught before the last
  // line for 1 to equal 1.0.
  if (a.is_number() && b.is_number())
    return ref_number(a) == ref_number(b) ? Truth::True : Truth::False;
  return a == b ? Truth::True : Truth::False;
}

template <class T>
Ordering ref_order(const T& x, const T& y) {
  // Needs only `<`, and takes "neither is less" as equal. That holds for the booleans, numbers,
  // strings and sizes passed in, because `random_value` makes NaN as a marked map and never as a
  // number.
  return x < y ? Ordering::Less : (y < x ? Ordering::Greater : Ordering::Equal);
}

// Infinity markers carry no sort key and would come out Incomparable here, whereas the operator
// table orders them as numbers. `random_value` makes none, and adding them there would call for a
// case here.
Ordering ref_compare(const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return Ordering::Incomparable;
  if (a.is_bool() && b.is_bool()) return ref_order(a.as_bool(), b.as_bool());
  if (a.is_number() && b.is_number()) return ref_order(ref_number(a), ref_number(b));
  if (a.is_string() && b.is_string())
    return ref_order(std::string(a.as_string()), std::string(b.as_string()));
  if (a.is_array() && b.is_array()) {
    // Equality picks the deciding position and the order is then taken from that pair alone. In
    // `[1,2,"x"]` against `[1,3,5]` the pair 2 and 3 decides, so the string is never reached. A
    // pair that is unequal but has no order, such as 1 and "a", leaves the lists without one.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      Truth t = ref_equal(a.as_array()[i], b.as_array()[i]);
      if (t == Truth::Null) return Ordering::Incomparable;
      if (t == Truth::False) return ref_compare(a.as_array()[i], b.as_array()[i]);
    }
    // Reached only when all shared positions are equal, so the shorter list comes first: `[1,2]`
    // before `[1,2,3]`.
    return ref_order(a.size(), b.size());
  }
  if (a.is_object() && b.is_object()) {
    const Value* ta = a.find(kTypeKey);
    const Value* tb = b.find(kTypeKey);
    const Value* ka = a.find(kSortKeyKey);
    const Value* kb = b.find(kSortKeyKey);
    // Both maps need the same marker and a string sort key. A Date and a Time with the key "a"
    // therefore have no order, and neither do two plain maps or two nodes.
    if (!ta || !tb || !ta->is_string() || !tb->is_string() || ta->as_string() != tb->as_string() ||
        !ka || !kb || !ka->is_string() || !kb->is_string())
      return Ordering::Incomparable;
    return ref_order(std::string(ka->as_string()), std::string(kb->as_string()));
  }
  return Ordering::Incomparable;
}

// Mixed values whose numbers are all exact as doubles, so that comparing
// them as doubles is comparing them exactly.
Value random_value(std::mt19937& rng, int depth) {
  // Picks from 9 up build a list. That is 3 chances in 12 at the two outer depths and 1 in 10
  // below them; with at most three elements a list, nesting dies out quickly without a hard limit.
  std::uniform_int_distribution<int> pick(0, depth > 1 ? 9 : 11);
  std::uniform_int_distribution<int> small(-4, 4);
  switch (pick(rng)) {
    case 0:
      return Value();
    case 1:
      return Value(small(rng) > 0);
    case 2:
      return Value(small(rng));
    // Quarters are exact in binary, and some are whole: 4 / 4.0 gives 1.0, which has to meet the
    // integer 1.
    case 3:
      return Value(small(rng) / 4.0);
    case 4: {
      // The middle number is 2^64 - 2048, the largest double below 2^64. It and 2^63 lie beyond
      // the signed range, while 2^62 lies within it.
      static const uint64_t big[] = {uint64_t{1} << 63, 18446744073709549568ull, uint64_t{1} << 62};
      return Value(big[rng() % 3]);
    }
    case 5:
      // One or two copies of a single letter from a to c, so repeats and prefixes such as "a" and
      // "aa" turn up often.
      return Value(std::string(1 + rng() % 2, static_cast<char>('a' + rng() % 3)));
    case 6: {
      static const char* kinds[] = {"Date", "Time"};
      return Value::object(
          {{"__type__", Value(kinds[rng() % 2])},
           {"__sort_key__", Value(std::string(1, static_cast<char>('a' + rng() % 3)))}});
    }
    case 7:
      return rng() % 2 ? nan_value() : Value::object({{"a", Value(small(rng))}});
    case 8:
      // Has a marker but no sort key, so these values reach strict equality and have no order.
      return Value::object({{"__type__", Value("__Node__")}, {"id", Value(int(rng() % 2))}});
    default: {
      json::Items items;
      int n = static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) items.push_back(random_value(rng, depth + 1));
      return Value::array(std::move(items));
    }
  }
}

// Equal and Incomparable are their own mirror images, so they pass through unchanged.
Ordering flip(Ordering o) {
  if (o == Ordering::Less) return Ordering::Greater;
  if (o == Ordering::Greater) return Ordering::Less;
  return o;
}

TEST(Compare, AgreesWithReferenceAndOrderLaws) {
  // The fixed seed makes a failure repeatable with the same build. The standard leaves the
  // algorithm of the distributions open, so another library may draw different values.
  std::mt19937 rng(20240611);
  std::vector<Value> values;
  for (int i = 0; i < 160; ++i) values.push_back(random_value(rng, 0));
  size_t n = values.size();
  // Row `i`, column `j` sits at `i * n + j`, 25600 entries in all. The transitivity loops read it
  // back instead of comparing again.
  std::vector<Ordering> table(n * n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const Value &a = values[i], &b = values[j];
      Ordering o = compare_values(a, b);
      table[i * n + j] = o;
      // ASSERT ends the test at the first mismatch and prints both values; carrying on could
      // repeat one fault across thousands of pairs.
      ASSERT_EQ(o, ref_compare(a, b)) << value_json_text(a) << " vs " << value_json_text(b);
      ASSERT_EQ(values_equal_truth(a, b), ref_equal(a, b))
          << value_json_text(a) << " = " << value_json_text(b);
      // Swapping the operands must mirror the answer. This also catches a pair that has an order
      // one way round and none the other.
      ASSERT_EQ(flip(o), compare_values(b, a))
          << value_json_text(a) << " vs " << value_json_text(b);
    }
  }
  // Where the order answers, it is transitive.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      Ordering ij = table[i * n + j];
      // Greater can be skipped because the mirror check above ties it to a Less pair. Incomparable
      // promises nothing about a third value.
      if (ij != Ordering::Less && ij != Ordering::Equal) continue;
      for (size_t k = 0; k < n; ++k) {
        Ordering jk = table[j * n + k];
        if (jk != Ordering::Less && jk != Ordering::Equal) continue;
        Ordering ik = table[i * n + k];
        // The chain is equal only if both of its steps are. With 1, 1.0 and 2 the steps are Equal
        // and Less, so 1 against 2 must be Less; Incomparable fails here too.
        Ordering want =
            (ij == Ordering::Equal && jk == Ordering::Equal) ? Ordering::Equal : Ordering::Less;
        ASSERT_EQ(ik, want) << value_json_text(values[i]) << ", " << value_json_text(values[j])
                            << ", " << value_json_text(values[k]);
      }
    }
}

}  // namespace
}  // namespace dadavid::cypher
