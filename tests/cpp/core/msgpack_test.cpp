// The MessagePack building blocks: the shortest forms the encoder writes at
// every width boundary, the reader's view of every form (including those the
// store never writes), its truncation texts and depth budget, and the
// descriptions used in invalid-type texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "core/msgpack/decoder.h"
#include "base/utf8.h"
#include "core/msgpack/encoder.h"
#include "msgpack_hex.h"

namespace dadavid::core::msgpack {
namespace {

using testing::hex;
using testing::unhex;

// The writers append to a string they are given, so this helper and the next start from an empty
// one to get the bytes of a single value.
std::string uint_bytes(uint64_t v) {
  std::string out;
  write_uint(out, v);
  return out;
}

std::string int_bytes(int64_t v) {
  std::string out;
  write_int(out, v);
  return out;
}

// The item's body views `bytes`, so they must outlive it.
Item read_one(const std::string& bytes) {
  // Reads a single item and expects nothing to be left over. For an array or map the item is the
  // header alone, so a header without its elements passes this check.
  Reader r(bytes);
  Item it;
  auto read = r.next(it);
  EXPECT_TRUE(read.ok()) << hex(bytes) << ": " << read.error().text;
  EXPECT_EQ(r.remaining(), 0u) << hex(bytes);
  return it;
}

// Rejects temporaries at compile time: read_one(unhex("a1 78")) would return an item whose body
// points into a destroyed string. Callers therefore keep the bytes in a named variable first.
Item read_one(std::string&&) = delete;

TEST(MsgpackEncoder, UnsignedIntegersTakeTheShortestForm) {
  // The rows sit on both sides of each width boundary. 127 fits in the marker byte itself, while
  // 128 needs cc and one more byte; 65535 still fits in two bytes after cd, and 65536 moves on to
  // four after ce. The bytes after the marker are big-endian.
  const struct {
    uint64_t v;
    const char* bytes;
  } cases[] = {
      {0, "00"},
      {127, "7f"},
      {128, "cc 80"},
      {255, "cc ff"},
      {256, "cd 01 00"},
      {65535, "cd ff ff"},
      {65536, "ce 00 01 00 00"},
      {0xffffffffu, "ce ff ff ff ff"},
      {0x100000000u, "cf 00 00 00 01 00 00 00 00"},
      {std::numeric_limits<uint64_t>::max(), "cf ff ff ff ff ff ff ff ff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(uint_bytes(c.v)), c.bytes) << c.v;
    const std::string bytes = uint_bytes(c.v);
    Item it = read_one(bytes);
    EXPECT_EQ(it.type, Type::UInt);
    EXPECT_EQ(it.u, c.v);
  }
}

TEST(MsgpackEncoder, SignedIntegersTakeTheShortestForm) {
  // Negative values are two's complement: -32 is the single byte e0, -33 no longer fits there and
  // becomes d0 df, and -129 needs two bytes, ff 7f. INT32_MIN is widened to 64 bits before 1 is
  // subtracted, as the subtraction would overflow in 32 bits.
  const struct {
    int64_t v;
    const char* bytes;
  } cases[] = {
      {5, "05"},  // non-negative values use the unsigned forms
      {200, "cc c8"},
      {-1, "ff"},
      {-32, "e0"},
      {-33, "d0 df"},
      {-128, "d0 80"},
      {-129, "d1 ff 7f"},
      {-32768, "d1 80 00"},
      {-32769, "d2 ff ff 7f ff"},
      {INT32_MIN, "d2 80 00 00 00"},
      {int64_t{INT32_MIN} - 1, "d3 ff ff ff ff 7f ff ff ff"},
      {INT64_MIN, "d3 80 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(int_bytes(c.v)), c.bytes) << c.v;
    const std::string bytes = int_bytes(c.v);
    Item it = read_one(bytes);
    // The reader reports the form it meets, not the writer that was called: 200 passed to
    // write_int comes back as UInt in the field u, and only negative values come back as Int in
    // the field i.
    if (c.v >= 0) {
      EXPECT_EQ(it.type, Type::UInt);
      EXPECT_EQ(it.u, static_cast<uint64_t>(c.v));
    } else {
      EXPECT_EQ(it.type, Type::Int);
      EXPECT_EQ(it.i, c.v);
    }
  }
}

TEST(MsgpackEncoder, FloatsAreAlwaysNineBytes) {
  // A whole number such as 1.0 must keep the float form and not shrink to the integer 1, or its
  // type would be lost on reading.
  const struct {
    double v;
    const char* bytes;
  } cases[] = {
      {1.5, "cb 3f f8 00 00 00 00 00 00"},
      {1.0, "cb 3f f0 00 00 00 00 00 00"},
      {0.0, "cb 00 00 00 00 00 00 00 00"},
      {-0.0, "cb 80 00 00 00 00 00 00 00"},
      {std::numeric_limits<double>::infinity(), "cb 7f f0 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_f64(out, c.v);
    EXPECT_EQ(hex(out), c.bytes) << c.v;
    Item it = read_one(out);
    EXPECT_EQ(it.type, Type::F64);
    EXPECT_EQ(it.f, c.v);
    // -0.0 == 0.0 holds in C++, so the comparison above cannot tell them apart; the sign bit does.
    EXPECT_EQ(std::signbit(it.f), std::signbit(c.v));
  }
}

// The header writers at every width boundary, and back through the reader.
TEST(MsgpackEncoder, HeadersTakeTheShortestForm) {
  using Writer = bool (*)(std::string&, uint64_t);
  // Strings have a one-byte length form, d9, between the marker form and the two-byte form. Arrays
  // and maps have none, so they go from 15 in the marker straight to two bytes at 16.
  const struct {
    Writer write;
    Type type;
    uint64_t n;
    const char* bytes;
  } cases[] = {
      {write_str_header, Type::Str, 0, "a0"},
      {write_str_header, Type::Str, 31, "bf"},
      {write_str_header, Type::Str, 32, "d9 20"},
      {write_str_header, Type::Str, 255, "d9 ff"},
      {write_str_header, Type::Str, 256, "da 01 00"},
      {write_str_header, Type::Str, 65535, "da ff ff"},
      {write_str_header, Type::Str, 65536, "db 00 01 00 00"},
      {write_array_header, Type::Array, 0, "90"},
      {write_array_header, Type::Array, 15, "9f"},
      {write_array_header, Type::Array, 16, "dc 00 10"},
      {write_array_header, Type::Array, 65535, "dc ff ff"},
      {write_array_header, Type::Array, 65536, "dd 00 01 00 00"},
      {write_array_header, Type::Array, 0xffffffffu, "dd ff ff ff ff"},
      {write_map_header, Type::Map, 0, "80"},
      {write_map_header, Type::Map, 15, "8f"},
      {write_map_header, Type::Map, 16, "de 00 10"},
      {write_map_header, Type::Map, 65535, "de ff ff"},
      {write_map_header, Type::Map, 65536, "df 00 01 00 00"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(c.write(out, c.n));
    EXPECT_EQ(hex(out), c.bytes) << c.n;
    // A string item includes its body, so n bytes must follow the header or the read would fail as
    // cut off. Arrays and maps are read as a header with the count in u, which lets the row with
    // 0xffffffff elements run on five bytes.
    if (c.type == Type::Str) {
      out += std::string(c.n, 'x');
      Item it = read_one(out);
      EXPECT_EQ(it.type, Type::Str);
      EXPECT_EQ(it.bytes.size(), c.n);
    } else {
      Item it = read_one(out);
      EXPECT_EQ(it.type, c.type);
      EXPECT_EQ(it.u, c.n);
    }
  }
}

TEST(MsgpackEncoder, LengthsPastFourBytesAreRefused) {
  // The string starts with one byte so that the last check can show that a refused header writes
  // nothing, not even its marker.
  std::string out = "x";
  EXPECT_FALSE(write_str_header(out, kMaxLength + 1));
  EXPECT_FALSE(write_array_header(out, kMaxLength + 1));
  EXPECT_FALSE(write_map_header(out, kMaxLength + 1));
  EXPECT_EQ(out, "x");
}

TEST(MsgpackEncoder, ByteArrayWritesEachByteAsAnInteger) {
  // 92 opens an array of two, and the byte array is appended after it as the first element. Its
  // header 94 counts four bytes, of which 80 and ff take two bytes in the output, since values
  // above 7f need the cc form.
  std::string out = "\x92";
  ASSERT_TRUE(write_byte_array(out, unhex("00 7f 80 ff")));
  EXPECT_EQ(hex(out), "92 94 00 7f cc 80 cc ff");
  // Empty input still writes an array, the header 90 with no elements.
  std::string empty;
  ASSERT_TRUE(write_byte_array(empty, ""));
  EXPECT_EQ(hex(empty), "90");
}

// Forms the store never writes but the reader must understand.
TEST(MsgpackReader, ReadsEveryOtherForm) {
  // A non-negative number in a signed form, such as d0 05, must be reported as Int and not as
  // UInt. The type byte of an extension is signed, so fe reads as -2. The byte c1 is read without
  // an error, as an item of type Reserved.
  const struct {
    const char* bytes;
    Type type;
    int64_t number;  // UInt, Int, Bool: the value; Ext: the type byte
    double f;
    const char* body;
  } cases[] = {
      {"d0 05", Type::Int, 5, 0, ""},
      {"d1 00 80", Type::Int, 128, 0, ""},
      {"d2 ff ff ff fe", Type::Int, -2, 0, ""},
      {"ca 3f c0 00 00", Type::F32, 0, 1.5, ""},
      {"c4 02 01 02", Type::Bin, 0, 0, "01 02"},
      {"c5 00 01 09", Type::Bin, 0, 0, "09"},
      {"c6 00 00 00 00", Type::Bin, 0, 0, ""},
      {"c7 02 fe 0a 0b", Type::Ext, -2, 0, "0a 0b"},
      {"c8 00 01 07 0a", Type::Ext, 7, 0, "0a"},
      {"d4 01 0a", Type::Ext, 1, 0, "0a"},
      {"d5 07 0a 0b", Type::Ext, 7, 0, "0a 0b"},
      {"d8 01 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", Type::Ext, 1, 0,
       "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
      {"c3", Type::Bool, 1, 0, ""},
      {"c0", Type::Nil, 0, 0, ""},
      {"c1", Type::Reserved, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const std::string bytes = unhex(c.bytes);  // the item's body views it
    Item it = read_one(bytes);
    EXPECT_EQ(it.type, c.type) << c.bytes;
    // Bin, Nil and Reserved have no number to compare; their type is checked above and their body
    // below.
    switch (c.type) {
      case Type::Int:
        EXPECT_EQ(it.i, c.number) << c.bytes;
        break;
      case Type::Bool:
        EXPECT_EQ(it.b, c.number != 0) << c.bytes;
        break;
      case Type::Ext:
        EXPECT_EQ(it.ext_type, c.number) << c.bytes;
        break;
      case Type::F32:
        // 1.5 is exact in four bytes, so the widened value can be compared for equality.
        EXPECT_EQ(it.f, c.f) << c.bytes;
        break;
      default:
        break;
    }
    // Items other than Bin and Ext are expected to have an empty body here.
    EXPECT_EQ(hex(it.bytes), c.body) << c.bytes;
  }
}

TEST(MsgpackReader, TruncationTexts) {
  // The text depends on where the input ends. No byte at all gives the marker text. A missing part
  // of a number, a length or an extension type gives the second text, as with "d4". A body shorter
  // than announced gives the third: "a3 61 62" promises three bytes and holds two, and "d6 01 0a"
  // has its type but one of four body bytes.
  const std::string marker = "IO error while reading marker: failed to fill whole buffer";
  const std::string fixed = "IO error while reading data: failed to fill whole buffer";
  const std::string body = "IO error while reading data: unexpected end of file";
  const struct {
    const char* bytes;
    const std::string& text;
  } cases[] = {
      {"", marker},          {"cc", fixed},       {"cd 01", fixed},       {"cf 00 00 00", fixed},
      {"d3 ff", fixed},      {"cb 3f f0", fixed}, {"ca", fixed},          {"dc 00", fixed},
      {"dd", fixed},         {"de 00", fixed},    {"df 00 00 00", fixed}, {"d9", fixed},
      {"c4", fixed},         {"c5 00", fixed},    {"c7 01", fixed},       {"d4", fixed},
      {"a3 61 62", body},    {"d9 02 61", body},  {"c4 05 00", body},     {"c6 00 00 00 01", body},
      {"c7 02 01 0a", body}, {"d6 01 0a", body},
  };
  for (const auto& c : cases) {
    const std::string bytes = unhex(c.bytes);  // the reader only views it
    Reader r(bytes);
    Item it;
    auto read = r.next(it);
    ASSERT_FALSE(read.ok()) << c.bytes;
    EXPECT_EQ(read.error().text, c.text) << c.bytes;
  }
}

TEST(MsgpackReader, DepthBudgetAllows1023Levels) {
  // enter() and leave() count levels without reading, so an empty input is enough.
  Reader r("");
  for (int level = 1; level <= 1023; ++level) ASSERT_TRUE(r.enter().ok()) << level;
  auto deeper = r.enter();
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().text, "depth limit exceeded");
  // A single leave() must be enough to enter again, so the refused enter() above may not have used
  // up a level.
  r.leave();
  EXPECT_TRUE(r.enter().ok());  // leaving gives the level back
}

TEST(MsgpackReader, SkipPassesOverNestedValuesWithinTheBudget) {
  // [ {"a": [1, 2]}, "x" ] followed by a marker byte.
  std::string bytes = unhex("92 81 a1 61 92 01 02 a1 78 c3");
  Reader r(bytes);
  Item head;
  // next() reads just the outer array header; skip() then takes that item and passes over what it
  // contains. The one byte left is the c3 after the array.
  ASSERT_TRUE(r.next(head).ok());
  ASSERT_TRUE(r.skip(head).ok());
  EXPECT_EQ(r.remaining(), 1u);

  // Builds levels - 1 arrays of one element around an empty array. The empty one counts as a level
  // too: 1023 levels pass and 1024 fail.
  auto nested = [](int levels) { return std::string(levels - 1, '\x91') + '\x90'; };
  // The readers only view these strings, so they need names that outlive them.
  const std::string levels_1023 = nested(1023), levels_1024 = nested(1024);
  Reader ok(levels_1023);
  Item head_ok, head_deep;
  ASSERT_TRUE(ok.next(head_ok).ok());
  EXPECT_TRUE(ok.skip(head_ok).ok());
  Reader deep(levels_1024);
  ASSERT_TRUE(deep.next(head_deep).ok());
  auto skipped = deep.skip(head_deep);
  ASSERT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error().text, "depth limit exceeded");
}

TEST(MsgpackReader, SmallUintFastPathConsumesOnlyItsForms) {
  // The input is 05, then cc 80, then cd 00 80, then 7f, then a cc without its value byte: eight
  // bytes in all.
  const std::string bytes = unhex("05 cc 80 cd 00 80 7f cc");
  Reader r(bytes);
  char out[8] = {};
  EXPECT_EQ(r.next_small_uints(out, 1), 1u);      // stops at `max`
  EXPECT_EQ(r.next_small_uints(out + 1, 8), 1u);  // stops before cd
  EXPECT_EQ(hex(std::string_view(out, 2)), "05 80");
  // 05 and cc 80 took three of the eight bytes. The cd must be left unread, so that next() can
  // start at its marker.
  EXPECT_EQ(r.remaining(), 5u);
  Item wide;
  ASSERT_TRUE(r.next(wide).ok());
  // The value 128 would fit in one byte, but the fast path goes by the form, not the value, and
  // leaves the cd form to next().
  EXPECT_EQ(wide.u, 0x80u);
  EXPECT_EQ(r.next_small_uints(out, 8), 1u);  // 7f, then a cut-off cc is left
  EXPECT_EQ(out[0], 0x7f);
  EXPECT_EQ(r.remaining(), 1u);
  // The lone cc was left in place, so the ordinary read meets it and reports the truncation.
  EXPECT_EQ(r.next(wide).error().text, "IO error while reading data: failed to fill whole buffer");
}

TEST(MsgpackReader, DescriptionsInFailureTexts) {
  // Equal values in different forms read the same, as 05 and d0 05 do. A whole float keeps its
  // ".0" to stand apart from an integer. Quotes, backslashes and line breaks in a string are
  // escaped, and a string that is not valid UTF-8 is described without its bytes.
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"c0", "unit value"},
      {"c2", "boolean `false`"},
      {"05", "integer `5`"},
      {"d0 05", "integer `5`"},
      {"f0", "integer `-16`"},
      {"cb 3f f8 00 00 00 00 00 00", "floating point `1.5`"},
      {"cb 3f f0 00 00 00 00 00 00", "floating point `1.0`"},
      {"a1 78", "string \"x\""},
      {"a4 61 22 5c 0a", "string \"a\\\"\\\\\\n\""},
      {"a1 ff", "string with invalid UTF-8"},
      {"c4 01 00", "byte array"},
      {"d4 05 00", "extension of type `5`"},
      {"91 01", "sequence"},
      {"81 01 01", "map"},
      {"c1", "reserved marker 0xc1"},
  };
  for (const auto& c : cases) {
    const std::string bytes = unhex(c.bytes);
    Reader r(bytes);
    Item it;
    // Arrays and maps are described from their header, so the elements in "91 01" stay unread and
    // nothing is checked about the remaining bytes.
    ASSERT_TRUE(r.next(it).ok()) << c.bytes;
    EXPECT_EQ(describe(it), c.text) << c.bytes;
  }
  // An item filled in by hand will do here, because the texts need just its type and its number.
  Item five;
  five.type = Type::UInt;
  five.u = 5;
  EXPECT_EQ(invalid_type(five, "a sequence").text,
            "invalid type: integer `5`, expected a sequence");
  EXPECT_EQ(invalid_value(five, "u8").text, "invalid value: integer `5`, expected u8");
  // This one takes the length that was found instead of an item.
  EXPECT_EQ(invalid_length(1, "struct NodeRecord with 2 elements").text,
            "invalid length 1, expected struct NodeRecord with 2 elements");
}

TEST(MsgpackReader, Utf8Validation) {
  // The overlong rows spell a code point in more bytes than it needs: c0 80 is U+0000 in two. ed
  // a0 80 would be U+D800, the first surrogate, and f4 90 80 80 would be U+110000, one past the
  // last code point. In "c3 41" the second byte lies outside 80 to bf, the range of continuation
  // bytes.
  const struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"61 62 63 64 65 66 67 68 69", true},   // ASCII past the 8-byte fast path
      {"61 62 63 64 65 66 67 68 ff", false},  // bad byte after a fast-path chunk
      {"c3 a9", true},                        // U+00E9
      {"e2 82 ac", true},                     // U+20AC
      {"f0 9f 98 80", true},                  // U+1F600
      {"f4 8f bf bf", true},                  // U+10FFFF
      {"c0 80", false},                       // overlong NUL
      {"e0 80 80", false},                    // overlong
      {"f0 80 80 80", false},                 // overlong
      {"ed a0 80", false},                    // surrogate
      {"f4 90 80 80", false},                 // past U+10FFFF
      {"c3", false},                          // cut off
      {"e2 82", false},                       // cut off
      {"c3 41", false},                       // bad continuation
      {"80", false},                          // lone continuation
  };
  for (const auto& c : cases) {
    // A temporary is fine here, since the verdict is a plain bool that keeps no view of the bytes.
    EXPECT_EQ(dadavid::is_valid_utf8(unhex(c.bytes)), c.valid) << c.bytes;
    // Past a run of 8 ASCII bytes the same verdict holds.
    EXPECT_EQ(dadavid::is_valid_utf8("abcdefgh" + unhex(c.bytes)), c.valid) << c.bytes;
  }
}

}  // namespace
}  // namespace dadavid::core::msgpack
