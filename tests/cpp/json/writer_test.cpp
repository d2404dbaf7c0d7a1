// The exact bytes of the compact JSON text form: floats, string escapes, key
// order, and writing nesting far deeper than the call stack could take.
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace dadavid::json {
namespace {

std::string double_text(double d) {
  std::string out;
  write_json_double(out, d);
  return out;
}

TEST(WriteJsonDouble, Forms) {
  struct Case {
    double value;
    const char* text;
  };
  // Between 1e-5 and 1e15 the cases use plain digits, and from 1e16 up or at 1e-6 and below an
  // exponent, with a plus sign when it is positive. Whole numbers keep ".0", which sets them apart
  // from integers. NaN and the infinities have no JSON form and become null.
  const Case cases[] = {
      {0.1, "0.1"},
      {10.0, "10.0"},
      {1.0, "1.0"},
      {120.0, "120.0"},
      {12.34, "12.34"},
      {0.001, "0.001"},
      {-2.5, "-2.5"},
      {1e20, "1e+20"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {123456789012345.6, "123456789012345.6"},
      {1.2345678901234568e20, "1.2345678901234568e+20"},
      {5e-324, "5e-324"},
      {-5e-324, "-5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::lowest(), "-1.7976931348623157e+308"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::nan(""), "null"},
      {-std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

TEST(WriteJsonDouble, F32IsWidenedBeforePrinting) {
  std::string out;
  // The digits are the shortest that identify the widened double, not the float, which is why 0.1f
  // does not print as 0.1.
  write_json_f32(out, 0.1f);
  EXPECT_EQ(out, "0.10000000149011612");
  // The writers append, so the first result has to be cleared before the second is checked.
  out.clear();
  write_json_f32(out, 1.0f);
  EXPECT_EQ(out, "1.0");
}

TEST(WriteJsonString, Escapes) {
  struct Case {
    std::string input;
    const char* text;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x0b", "\"\\u000b\""},
      {"\x7f", "\"\x7f\""},
      {"/", "\"/\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      // Long enough to cross the 8-byte scanning blocks on both sides.
      {"0123456789abcdef\"0123456789\n", "\"0123456789abcdef\\\"0123456789\\n\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_json_string(out, c.input);
    EXPECT_EQ(out, c.text);
  }
}

TEST(WriteJson, ScalarsAndContainers) {
  EXPECT_EQ(to_json(Value()), "null");
  EXPECT_EQ(to_json(Value(true)), "true");
  EXPECT_EQ(to_json(Value(false)), "false");
  EXPECT_EQ(to_json(Value(10)), "10");
  // The ends of both integer kinds. The magnitude of the int64_t minimum does not fit in int64_t,
  // so the writer cannot simply negate it.
  EXPECT_EQ(to_json(Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_json(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(to_json(Value(10.0)), "10.0");
  EXPECT_EQ(to_json(Value::array({})), "[]");
  EXPECT_EQ(to_json(Value::empty_object()), "{}");
  Value nested = Value::array({Value(1), Value::array({}),
                               Value::object({{"x", Value::array({Value(), Value("s")})}}),
                               Value::empty_object(), Value(-1.5)});
  EXPECT_EQ(to_json(nested), R"([1,[],{"x":[null,"s"]},{},-1.5])");
}

TEST(WriteJson, MembersInAscendingBytewiseKeyOrder) {
  // The order is that of unsigned bytes: "B" is 0x42, "a" 0x61 and the last key starts with 0xc3,
  // which a signed comparison would put first. A key that is a prefix of another, as "a" is of
  // "a\n", comes before it.
  Value o = Value::object({{"b", 1}, {"a", 2}, {"\xc3\xa9", 3}, {"B", 4}, {"a\n", 5}});
  EXPECT_EQ(to_json(o), "{\"B\":4,\"a\":2,\"a\\n\":5,\"b\":1,\"\xc3\xa9\":3}");
}

TEST(WriteJson, AppendsToExistingText) {
  std::string out = "x=";
  write_json(out, Value::array({Value(1)}));
  EXPECT_EQ(out, "x=[1]");
}

TEST(WriteJson, DeepNestingDoesNotOverflowTheStack) {
  constexpr int kDepth = 100000;
  Value v(7);
  for (int i = 0; i < kDepth; ++i) {
    v = (i % 2 == 0) ? Value::array({std::move(v)}) : Value::object({{"k", std::move(v)}});
  }
  std::string text = to_json(v);
  std::string expected;
  // The last wrap is the outermost, so openers are listed from the highest i down and closers from
  // 0 up. With i = 99999 odd, the text starts with an object.
  for (int i = kDepth - 1; i >= 0; --i) expected += (i % 2 == 0) ? "[" : "{\"k\":";
  expected += "7";
  for (int i = 0; i < kDepth; ++i) expected += (i % 2 == 0) ? "]" : "}";
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace dadavid::json
