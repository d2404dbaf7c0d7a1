// The order-preserving index value encoding and the key layout.
#include "core/index/encoding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;
using testing::bytes;

// Fixes the index value encoding byte by byte as hex text and then checks that comparing encoded
// strings gives the intended value order. The encoding is followed from single values to the full
// key, where label id, property id and node id surround it. The last test covers the step before
// encoding, in which a typed lookup scalar becomes a JSON value.
std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

TEST(IndexEncoding, WorkedEncodings) {
  struct Case {
    Value v;
    const char* hex;
  };
  // A number is the tag 03, an order word and an integer word, each word 8 bytes. The order word
  // is the double with its sign bit flipped, or with all bits inverted if negative: 1.0 is 3F F0
  // and becomes BF F0, while -1.0 is BF F0 and becomes 40 0F FF. The integer word is the signed
  // integer with its top bit flipped, or zeros when there is no exact integer, as for 1.5. Text is
  // the tag 04, its bytes and a closing 00.
  const Case cases[] = {
      {Value(), "00"},
      {Value(false), "01"},
      {Value(true), "02"},
      {Value(1), "03 BF F0 00 00 00 00 00 00 80 00 00 00 00 00 00 01"},
      {Value(1.0), "03 BF F0 00 00 00 00 00 00 80 00 00 00 00 00 00 01"},
      {Value(-1), "03 40 0F FF FF FF FF FF FF 7F FF FF FF FF FF FF FF"},
      {Value(0), "03 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00"},
      {Value(-0.0), "03 7F FF FF FF FF FF FF FF 80 00 00 00 00 00 00 00"},
      {Value(1.5), "03 BF F8 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {Value("abc"), "04 61 62 63 00"},
      {Value(""), "04 00"},
  };
  for (const Case& c : cases) {
    auto e = encode_index_value(c.v);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(hex(*e), c.hex);
  }
}

TEST(IndexEncoding, IntegerWordAboveTwoTo53AndSaturation) {
  // Skips the tag and the 8-byte order word, which leaves the integer word.
  auto int_word = [](const Value& v) { return hex(encode_index_value(v)->substr(9)); };
  uint64_t two63 = uint64_t{1} << 63;
  // 2^63 is one more than the largest signed integer, so the word stops at that maximum, 7F FF and
  // so on, shown with its top bit flipped.
  EXPECT_EQ(int_word(Value(two63)), "FF FF FF FF FF FF FF FF");
  EXPECT_EQ(int_word(Value(UINT64_MAX)), "00 00 00 00 00 00 00 00");
  // 2^53 + 1 shares 2^53's order word and sorts between 2^53 and 2^53 + 2.
  uint64_t p = uint64_t{1} << 53;
  auto a = *encode_index_value(Value(p)), b = *encode_index_value(Value(p + 1)),
       c = *encode_index_value(Value(p + 2));
  // The first 9 bytes, tag and order word, are equal, so only the integer word can separate these
  // neighbours.
  EXPECT_EQ(a.substr(0, 9), b.substr(0, 9));
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // Non-finite floats have an order word and no exact integer.
  EXPECT_EQ(int_word(Value(INFINITY)), "00 00 00 00 00 00 00 00");
  EXPECT_TRUE(encode_index_value(Value(NAN)).has_value());
}

TEST(IndexEncoding, OrderAcrossKindsAndNumbers) {
  std::vector<Value> ascending = {Value(),
                                  Value(false),
                                  Value(true),
                                  Value(-INFINITY),
                                  Value(-1e300),
                                  Value(-2),
                                  Value(-1.5),
                                  Value(-0.0),
                                  Value(0),
                                  Value(0.5),
                                  Value(1),
                                  Value(2.5),
                                  Value(1e300),
                                  Value(INFINITY),
                                  Value(""),
                                  Value("a"),
                                  Value(std::string("a\0b", 3)),
                                  Value("b")};
  // Comparing neighbours is enough because the order is transitive. std::string compares its bytes
  // as unsigned, so words starting with 80 or more sort above the rest.
  for (size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_LT(*encode_index_value(ascending[i]), *encode_index_value(ascending[i + 1])) << i;
}

TEST(IndexEncoding, UnencodableValues) {
  EXPECT_TRUE(encode_index_value(Value(std::string(480, 'x'))).has_value());
  // The tag and the closing zero add 2 bytes. With both 4-byte ids and the 8-byte node id the key
  // has 498 bytes, within LMDB's default limit of 511.
  EXPECT_EQ(encode_index_value(Value(std::string(480, 'x')))->size(), 482u);
  EXPECT_FALSE(encode_index_value(Value(std::string(481, 'x'))).has_value());
  // 160 three-byte characters are 480 bytes; one more is too long.
  std::string euro;
  for (int i = 0; i < 161; ++i) euro += "\xe2\x82\xac";
  EXPECT_FALSE(encode_index_value(Value(euro)).has_value());
  // Arrays and objects have no encoding whatever they contain, even if the only element could be
  // encoded by itself.
  EXPECT_FALSE(encode_index_value(Value::array({Value(1)})).has_value());
  EXPECT_FALSE(encode_index_value(Value::empty_object()).has_value());
}

TEST(IndexEncoding, KeyLayout) {
  // Ids are big-endian, so byte order is numeric order and the entries of one value sort by node
  // id. Here 4 + 4 + 5 + 8 bytes make 21.
  EXPECT_EQ(hex(node_prop_index_key(0, 1, *encode_index_value(Value("abc")), 5)),
            "00 00 00 00 00 00 00 01 04 61 62 63 00 00 00 00 00 00 00 00 05");
}

TEST(IndexEncoding, ScalarsConvertToLookupValues) {
  EXPECT_EQ(*encode_index_value(index_scalar_to_value(int64_t{1})),
            *encode_index_value(Value(1.0)));
  // A signed scalar becomes unsigned when it is not negative, and stays signed otherwise.
  EXPECT_EQ(index_scalar_to_value(int64_t{-3}).kind(), json::Kind::I64);
  EXPECT_EQ(index_scalar_to_value(int64_t{3}).kind(), json::Kind::U64);
  // Non-finite scalars turn into null at this step, although the encoder itself accepts a
  // non-finite number.
  EXPECT_TRUE(index_scalar_to_value(NAN).is_null());
  EXPECT_TRUE(index_scalar_to_value(INFINITY).is_null());
  EXPECT_EQ(index_scalar_to_value(std::string("s")), Value("s"));
}

}  // namespace
}  // namespace dadavid::core
