// Reading JSON text: value kinds, strings and escapes, every error with its
// position, the nesting limit, and round trips through the writer.
#include "json/reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"

namespace dadavid::json {
namespace {

// Tests the JSON reader on fixed tables, where each text has a known value or error, and on random
// data. read_ok reports a text that fails to read and returns a null value, so the test can go on;
// the error tests call read_json themselves and compare the description, line and column.
// RandomValues builds value trees that to_json writes and read_json reads back, which checks
// reader and writer against each other. The random seeds are fixed, so a failure can be repeated.
Value read_ok(std::string_view text, ReadOptions options = {}) {
  auto r = read_json(text, options);
  EXPECT_TRUE(r.ok()) << "text: " << text << "\nerror: " << (r.ok() ? "" : r.error().text());
  return r.ok() ? r.value() : Value();
}

// The inner text sits inside the innermost array: depth 2 with 1 gives [[1]].
std::string nested_arrays(size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(ReadJson, NumberKinds) {
  struct Case {
    const char* text;
    Kind kind;
    Value value;
  };
  // An integer reads as U64, or as I64 when negative, until it leaves that range; then it becomes
  // F64. So 18446744073709551615 is the last U64 and the next number a float. A point or an
  // exponent makes a float even of 1.0. A value too small for a double, like 1e-400, becomes zero
  // without an error, and a zero mantissa stays zero however large its exponent.
  const Case cases[] = {
      {"0", Kind::U64, Value(0)},
      {"7", Kind::U64, Value(7)},
      {"-1", Kind::I64, Value(-1)},
      {"18446744073709551615", Kind::U64, Value(std::numeric_limits<uint64_t>::max())},
      {"18446744073709551616", Kind::F64, Value(18446744073709551616.0)},
      {"123456789012345678901234567890", Kind::F64, Value(1.2345678901234568e29)},
      {"-9223372036854775808", Kind::I64, Value(std::numeric_limits<int64_t>::min())},
      {"-9223372036854775809", Kind::F64, Value(-9223372036854775808.0)},
      {"1.0", Kind::F64, Value(1.0)},
      {"0.1", Kind::F64, Value(0.1)},
      {"-2.5E+2", Kind::F64, Value(-250.0)},
      {"1e2", Kind::F64, Value(100.0)},
      {"5e-324", Kind::F64, Value(5e-324)},
      {"1.7976931348623157e308", Kind::F64, Value(std::numeric_limits<double>::max())},
      {"1e-400", Kind::F64, Value(0.0)},
      {"0e999999999999999999999", Kind::F64, Value(0.0)},
  };
  for (const Case& c : cases) {
    Value v = read_ok(c.text);
    EXPECT_EQ(v.kind(), c.kind) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Numbers read as the general conversion reads them: every integer length
// (digits taken eight at a time, the 19- and 20-digit edges), and decimals
// short enough for the exact shortcut and too long for it, against
// std::from_chars on the same text.
TEST(ReadJson, NumbersAgreeWithTheGeneralConversion) {
  std::mt19937_64 rng(3);
  for (int len = 1; len <= 20; ++len) {
    for (int k = 0; k < 200; ++k) {
      // The first digit is 1 to 9, because a leading zero would make the number invalid. At 20
      // digits some numbers still fit 64 bits and others do not, so both outcomes occur.
      std::string digits = std::to_string(1 + rng() % 9);
      while (static_cast<int>(digits.size()) < len) digits += static_cast<char>('0' + rng() % 10);
      for (const std::string& text : {digits, "-" + digits}) {
        Value v = read_ok(text);
        uint64_t mag = 0;
        // Only the digits are converted, without the sign, so one magnitude serves both texts; a
        // failure here means that it does not fit 64 bits.
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
        // A negative number may have a magnitude of exactly 2^63, one more than the largest
        // positive int64.
        if (ec != std::errc() || (text[0] == '-' && mag > (uint64_t{1} << 63))) {
          ASSERT_TRUE(v.is_f64()) << text;  // beyond the integer forms
        } else if (text[0] == '-') {
          // The subtraction is unsigned and wraps, so a magnitude of 2^63 becomes the smallest
          // int64; negating it as a signed number would overflow.
          ASSERT_EQ(v, Value(static_cast<long long>(0 - mag))) << text;
        } else {
          ASSERT_EQ(v, Value(static_cast<unsigned long long>(mag))) << text;
        }
      }
    }
  }
  auto random_digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  for (int k = 0; k < 200000; ++k) {
    // Up to six digits before the point and 1 to 18 after it give both short numbers and ones with
    // more digits than a double can hold. One in three also gets an exponent from -30 to 29.
    std::string text = (rng() % 2 ? "-" : "") + std::to_string(rng() % 1000000) + "." +
                       random_digits(1 + static_cast<int>(rng() % 18));
    if (rng() % 3 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    Value v = read_ok(text);
    ASSERT_TRUE(v.is_f64()) << text;
    ASSERT_EQ(v.as_f64(), expected) << text;
    // Zero and negative zero compare equal as doubles, so the sign needs its own check for texts
    // such as -0.0.
    ASSERT_EQ(std::signbit(v.as_f64()), std::signbit(expected)) << text;
  }
}

TEST(ReadJson, NegativeZeroIsAFloatWithItsSign) {
  // -0 is written as an integer, but I64 has no negative zero, so only a float can keep the sign.
  // The last text underflows to zero and must keep it too.
  for (const char* text : {"-0", "-0.0", "-1e-400"}) {
    Value v = read_ok(text);
    ASSERT_TRUE(v.is_f64()) << text;
    EXPECT_EQ(v.as_f64(), 0.0) << text;
    EXPECT_TRUE(std::signbit(v.as_f64())) << text;
  }
}

TEST(ReadJson, StringsAndEscapes) {
  struct Case {
    const char* text;
    std::string value;
  };
  // The surrogate pair d83d de00 joins to 0x10000 + (0x3d << 10) + 0x200 = U+1F600, four bytes in
  // UTF-8. The value with a NUL is built with its length, since the literal alone would end there.
  // The raw byte 0x7f is allowed unescaped, and f4 8f bf bf is U+10FFFF, the last code point.
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain text that runs past one block")", "plain text that runs past one block"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("abcdefghij\nklmnopqrstuvwxyz\u0041")", "abcdefghij\nklmnopqrstuvwxyzA"},
      {R"("\u00e9\u00C9")", "\xc3\xa9\xc3\x89"},
      {R"("\u20ac")", "\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\"",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
      {"\"\x7f/\"", "\x7f/"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_ok(c.text), Value(c.value)) << c.text;
}

TEST(ReadJson, ObjectsSortKeysAndTheLaterDuplicateWins) {
  Value v = read_ok(R"({"b":1,"a":{"y":true,"x":null},"b":[2,"s"],"\u0061\n":3})");
  EXPECT_EQ(v, Value::object({{"a", Value::object({{"x", Value()}, {"y", Value(true)}})},
                              {"a\n", Value(3)},
                              {"b", Value::array({Value(2), Value("s")})}}));
  EXPECT_EQ(to_json(v), R"({"a":{"x":null,"y":true},"a\n":3,"b":[2,"s"]})");
}

// Rows of files refuse a key given twice instead: the earlier value would
// be lost unseen.
TEST(ReadJson, DuplicateKeysRefusedWhenAsked) {
  ReadOptions refuse;
  refuse.refuse_duplicate_keys = true;
  // The position is that of the object's closing brace, not of the repeated key: in the first text
  // the brace is column 13. An escaped key equals its plain spelling, and the same key in separate
  // objects is no duplicate. An empty error marks a text that must be accepted.
  struct Case {
    std::string text, error;
  } cases[] = {
      {R"({"a":1,"a":2})", "key 'a' given twice at line 1 column 13"},
      {R"({"b":1,"a":2,"b":3})", "key 'b' given twice at line 1 column 19"},
      {R"([{"x":{"y":1,"y":1}}])", "key 'y' given twice at line 1 column 19"},
      {"{\"\\u0061\":1,\"a\":2}", "key 'a' given twice at line 1 column 18"},
      {R"({"a":1,"b":{"a":2},"c":[{"a":3}]})", ""},
      {R"({"b":1,"a":2})", ""},
  };
  for (const Case& c : cases) {
    auto v = read_json(c.text, refuse);
    if (c.error.empty()) {
      ASSERT_TRUE(v.ok()) << c.text;
      // Refusing duplicates must not change what a text without them reads as.
      EXPECT_EQ(*v, read_ok(c.text));
      continue;
    }
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().text(), c.error);
    // By default the later value wins.
    EXPECT_TRUE(read_json(c.text).ok()) << c.text;
  }
}

TEST(ReadJson, WhitespaceIsSpaceTabLineFeedAndCarriageReturnOnly) {
  for (const char* text : {"{}", "{} ", "{}\n", " \t\r\n{ \t\r\n} \t\r\n", "[ 1 , 2 ]"})
    EXPECT_TRUE(read_json(text).ok()) << text;
  // The no-break space is split from the 2 after it, because a hex escape takes in all the hex
  // digits that follow and \xa02 would be a single escape.
  for (const char* text : {"{}\v", "\v{}", "{}\f",
                           "[1,\xc2\xa0"
                           "2]"})
    EXPECT_FALSE(read_json(text).ok()) << text;
}

// One bad text with the error it must give. Lines count from 1 and columns are bytes into the
// line, up to and including the offending one. Column 0 means that no byte of the line has been
// read, as for an empty text or right after a line feed.
struct ErrorCase {
  std::string text;
  std::string description;
  size_t line, column;
};

TEST(ReadJson, ErrorsAndTheirPositions) {
  const ErrorCase cases[] = {
      {"{}x", "trailing characters", 1, 3},
      {"[1]]", "trailing characters", 1, 4},
      {"{}\v", "trailing characters", 1, 3},
      {"1 2", "trailing characters", 1, 3},
      {"{", "EOF while parsing an object", 1, 1},
      {"{\n", "EOF while parsing an object", 2, 0},
      {"{\"a\":1", "EOF while parsing an object", 1, 6},
      {"[1", "EOF while parsing an array", 1, 2},
      {"", "EOF while parsing a value", 1, 0},
      {"{\"a\":", "EOF while parsing a value", 1, 5},
      {"\"abc", "EOF while parsing a string", 1, 4},
      {"\"\\u12", "EOF while parsing a string", 1, 5},
      {"[1,]", "trailing comma", 1, 4},
      {"{\"a\":1,}", "trailing comma", 1, 8},
      {"{\"a\" 1}", "expected `:`", 1, 6},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"{1:2}", "key must be a string", 1, 2},
      {"{\"a\":}", "expected value", 1, 6},
      {"\v{}", "expected value", 1, 1},
      {"+1", "expected value", 1, 1},
      {"NaN", "expected value", 1, 1},
      {"[\n1,\n  x]", "expected value", 3, 3},
      {"tru", "EOF while parsing a value", 1, 3},
      {"trux", "invalid literal", 1, 4},
      {"01", "invalid number", 1, 2},
      {"-", "invalid number", 1, 1},
      {"-a", "invalid number", 1, 2},
      {"1.", "invalid number", 1, 2},
      {"1.e5", "invalid number", 1, 3},
      {"1e+", "invalid number", 1, 3},
      {"1e400", "number out of range", 1, 5},
      {"[-1.5e400]", "number out of range", 1, 9},
      {"\"\\x\"", "invalid escape", 1, 3},
      {"\"\\u12g4\"", "invalid escape", 1, 6},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
      {"\"\\ud800\"", "lone leading surrogate in hex escape", 1, 8},
      {"\"\\ud800\\n\"", "lone leading surrogate in hex escape", 1, 9},
      {"\"\\ud800\\u0041\"", "invalid unicode code point", 1, 13},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape", 1, 7},
      {"\"\xff\"", "invalid UTF-8 in string", 1, 2},
      {"\"\x80\"", "invalid UTF-8 in string", 1, 2},
      {"\"\xc3\"", "invalid UTF-8 in string", 1, 3},
      {"\"\xc0\xaf\"", "invalid UTF-8 in string", 1, 2},
      {"\"\xe0\x80\xaf\"", "invalid UTF-8 in string", 1, 3},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string", 1, 3},
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in string", 1, 3},
      {"\"\xe2\x82", "EOF while parsing a string", 1, 3},
  };
  for (const ErrorCase& c : cases) {
    auto r = read_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().description, c.description) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
}

TEST(ReadJson, ErrorText) {
  auto r = read_json("{}x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "trailing characters at line 1 column 3");
  EXPECT_EQ(read_json("{").error().text(), "EOF while parsing an object at line 1 column 1");
  // Without a line and a column the text is the description alone.
  EXPECT_EQ((ReadError{"no position", std::nullopt, std::nullopt}.text()), "no position");
}

TEST(ReadJson, NestingLimit) {
  // By default the limit of every value the database takes in.
  EXPECT_TRUE(read_json(nested_arrays(1023)).ok());
  // The error comes at the opening bracket that exceeds the limit, here the 1024th, before a
  // closing one is read.
  auto r = read_json(nested_arrays(1024));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().too_deep);
  EXPECT_EQ(r.error().text(),
            "recursion limit exceeded: more than 1023 nested arrays and objects at line 1 column "
            "1024");

  // An object holding 1022 nested arrays is 1023 levels; one more array fails.
  EXPECT_TRUE(read_json("{\"k\":" + nested_arrays(1022) + "}").ok());
  EXPECT_TRUE(read_json("{\"k\":" + nested_arrays(1023) + "}").error().too_deep);
  // The outer array and the object use up both levels, so the empty array inside is the third.
  EXPECT_EQ(read_json("[{\"a\":[]}]", ReadOptions{2}).error().description,
            "recursion limit exceeded: more than 2 nested arrays and objects");
  // A number is no level of its own, so the same shape with 1 in place of the array fits. With a
  // limit of 0 only a value that is neither array nor object can be read.
  EXPECT_TRUE(read_json("[{\"a\":1}]", ReadOptions{2}).ok());
  EXPECT_TRUE(read_json("1", ReadOptions{0}).ok());
  EXPECT_FALSE(read_json("[]", ReadOptions{0}).ok());
  // Other faults are not the depth one.
  EXPECT_FALSE(read_json("[1,").error().too_deep);
}

TEST(ReadJson, VeryDeepNestingWithARaisedLimit) {
  constexpr size_t kDepth = 100000;
  Value expected("x");
  // The expected value is wrapped from the inside out in a loop, each step moving the previous
  // value into a new array instead of copying it.
  for (size_t i = 0; i < kDepth; ++i) expected = Value::array({std::move(expected)});
  // Reading and comparing both have to go through 100000 levels here, which could exhaust the
  // stack if each level took a call.
  Value v = read_ok(nested_arrays(kDepth, "\"x\""), ReadOptions{kDepth});
  EXPECT_EQ(v, expected);
}

// Random values covering every kind, awkward floats and strings with
// escapes, control characters and every length of UTF-8 sequence.
class RandomValues {
 public:
  explicit RandomValues(uint32_t seed) : rng_(seed) {}

  Value value(int depth) {
    // At depth 0 the choice stops at 7, before arrays and objects, so the recursion ends and a
    // tree has at most depth levels of containers.
    int pick = uniform(0, depth > 0 ? 9 : 7);
    switch (pick) {
      case 0:
        return Value();
      case 1:
        return Value(uniform(0, 1) == 1);
      case 2:
        return Value(static_cast<uint64_t>(rng_()));
      case 3:
        // The shift leaves 0 to 2^63 - 1; negating that and taking one off gives -1 down to the
        // smallest int64 without overflow. Non-negative integers come from the unsigned case
        // above.
        return Value(-static_cast<int64_t>(rng_() >> 1) - 1);
      case 4:
      case 5:
        return Value(number());
      case 6:
      case 7:
        return Value(text());
      case 8: {
        Items items;
        for (int n = uniform(0, 5); n > 0; --n) items.push_back(value(depth - 1));
        return Value::array(std::move(items));
      }
      default: {
        Members members;
        // Braces evaluate from left to right, so the key is drawn before its value and the
        // sequence for a seed stays fixed. A key may be empty, as text() can return no characters.
        for (int n = uniform(0, 5); n > 0; --n) members.push_back({text(), value(depth - 1)});
        return Value::object(std::move(members));
      }
    }
  }

 private:
  // Both ends are included, so an index into a table needs the size less one as its upper end.
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  double number() {
    switch (uniform(0, 3)) {
      case 0: {  // any finite bit pattern, subnormals included
        // Bit patterns with all exponent bits set are infinities or NaN, which JSON has no form
        // for; about one draw in 2048 is such a pattern and is drawn again.
        for (;;) {
          uint64_t bits = rng_();
          double d;
          std::memcpy(&d, &bits, sizeof d);
          if (std::isfinite(d)) return d;
        }
      }
      case 1:
        // The writer must give these a decimal point, as in 100.0, or they would read back as
        // integers.
        return static_cast<double>(uniform(-1000, 1000));  // integral floats
      case 2:
        return uniform(-1000, 1000) / 100.0;
      default:
        return std::pow(10.0, uniform(-30, 30)) * (uniform(0, 1) ? 1 : -1);
    }
  }

  std::string text() {
    // The quote, the backslash and the control characters up to 0x1F need escapes when written;
    // 0x7F does not. 0xE9 and 0x20AC take two and three bytes in UTF-8.
    static constexpr uint32_t kSpecial[] = {'"', '\\', '/', '\n', 0x00, 0x1F, 0x7F, 0xE9, 0x20AC};
    std::string s;
    for (int n = uniform(0, 20); n > 0; --n) {
      uint32_t cp;
      switch (uniform(0, 4)) {
        case 0:
          cp = kSpecial[uniform(0, std::size(kSpecial) - 1)];
          break;
        case 1:
          // The range ends just below the surrogates, which start at 0xD800 and have no UTF-8
          // form.
          cp = static_cast<uint32_t>(uniform(0x80, 0xD7FF));
          break;
        case 2:
          // Code points from 0x10000 up are the ones that take four bytes.
          cp = static_cast<uint32_t>(uniform(0x10000, 0x10FFFF));
          break;
        default:
          cp = static_cast<uint32_t>(uniform('a', 'z'));
      }
      append_utf8(s, cp);
    }
    return s;
  }

  // The lead byte tells the length and each later byte carries six bits. For 0x20AC: 0xE0 | 2 =
  // E2, 0x80 | 0x02 = 82, 0x80 | 0x2C = AC.
  static void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One generator feeds all the draws, so adding or reordering a draw changes the values that come
  // after it.
  std::mt19937_64 rng_;
};

TEST(ReadJson, RoundTripsThroughTheWriter) {
  RandomValues gen(20240611);
  for (int i = 0; i < 2000; ++i) {
    Value v = gen.value(4);
    std::string text = to_json(v);
    auto r = read_json(text);
    ASSERT_TRUE(r.ok()) << text << "\n" << r.error().text();
    ASSERT_EQ(r.value(), v) << text;
    // Writing the value again shows what equality of values might let pass, such as the lost sign
    // of a zero.
    ASSERT_EQ(to_json(r.value()), text);
  }
}

// A large text's values come from a document arena: they must stay good
// after the document, and everything else of it, is gone, also when they
// are released on another thread, and equal what reading it in pieces
// gives.
TEST(ReadJson, ValuesOfALargeDocumentOutliveIt) {
  RandomValues gen(77);
  std::vector<Value> items;
  std::string text = "[";
  // Values are added until the text reaches 1 MiB, and each is kept in items as the reference for
  // what the large document must hold.
  while (text.size() < (1 << 20)) {
    items.push_back(gen.value(3));
    if (text.size() > 1) text += ',';
    text += to_json(items.back());
  }
  text += ']';
  std::vector<std::pair<size_t, Value>> kept;
  {
    // The document lives only in this block; one value in 97 is copied out and must outlast it.
    Value doc = read_ok(text);
    ASSERT_EQ(doc.size(), items.size());
    for (size_t i = 0; i < items.size(); i += 97) kept.emplace_back(i, doc.as_array()[i]);
  }
  // Half of them let go on another thread while the rest are read here.
  std::vector<std::pair<size_t, Value>> half(kept.begin(), kept.begin() + kept.size() / 2);
  // The thread owns its copies of the first half and releases them while the loop below reads the
  // same values from kept.
  std::thread other([moved = std::move(half)]() mutable { moved.clear(); });
  for (const auto& [i, v] : kept) EXPECT_EQ(v, items[i]) << i;
  // kept is cleared before the join, so the last release of a value may fall to either thread.
  kept.clear();
  other.join();
}

TEST(ReadJson, WrittenTextOfReadTextIsAFixedPoint) {
  const char* text = " { \"b\" : [ 1.50 , 1E2 , -0 , 0.00001e0 ] ,\n\"a\" : \"\\u00e9\\/\" } ";
  std::string once = to_json(read_ok(text));
  // Numbers come out in one form: 1.50 as 1.5, 1E2 as 100.0, -0 as -0.0, and 0.00001 without an
  // exponent. The keys are sorted, the spaces are gone and the escapes are plain characters, so a
  // second pass has nothing left to change.
  EXPECT_EQ(once, "{\"a\":\"\xc3\xa9/\",\"b\":[1.5,100.0,-0.0,0.00001]}");
  EXPECT_EQ(to_json(read_ok(once)), once);
}

}  // namespace
}  // namespace dadavid::json
