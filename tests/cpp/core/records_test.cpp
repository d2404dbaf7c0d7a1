// The stored forms of the graph store: record bytes, property blobs, the
// lenient record decoders and their texts, the depth budget, AdjEntry bytes
// and key order, and decoders fed truncated and random input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include "core/store/adj_entry.h"
#include "core/store/keys.h"
#include "core/store/records.h"
#include "msgpack_hex.h"

namespace dadavid::core {
namespace {

using json::Value;
using testing::hex;
using testing::unhex;

// Expected when the input ends where a value's first byte should stand, at the top level or inside
// a container: 92 01 promises two elements and holds one, so the read of the second fails with
// this text.
constexpr char kMarkerCut[] = "IO error while reading marker: failed to fill whole buffer";
// Expected when a marker was read but the fixed-width bytes after it are short, be they a number's
// or a length's: cb 3f holds one of a float's eight bytes, dc 00 one of two length bytes.
constexpr char kDataCut[] = "IO error while reading data: failed to fill whole buffer";
// Expected when a string's length was read but its body is short, as in a3 61, which promises
// three bytes and holds one. All three texts start with the words that
// TruncationsFailWithAReadError looks for.
constexpr char kBodyCut[] = "IO error while reading data: unexpected end of file";

// A MessagePack fixstr, written independently of the encoder under test.
std::string s(std::string_view text) {
  // Holds for at most 31 bytes, since the length shares the marker byte: "labels" gives a6. A
  // length of 32 would vanish into a bit that 0xa0 already has and read as an empty string.
  return std::string(1, static_cast<char>(0xa0 | text.size())) + std::string(text);
}

// The std::string constructor repeats only a single char; this is for pieces of several bytes,
// such as the pair cc ff or a map header with its key.
std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// `levels` arrays nested in one another, the innermost empty.
std::string nested_arrays(int levels) {
  // Each 0x91 is an array of one element and 0x90 is the empty array, so nested_arrays(3) is 91 91
  // 90. `levels` must be at least 1, or the unsigned count wraps round.
  return std::string(levels - 1, '\x91') + '\x90';
}

// The Value that nested_arrays(levels) spells in bytes. The empty array is already level 1, so the
// loop wraps it levels - 1 times.
Value nested_value(int levels) {
  Value v = Value::array({});
  for (int i = 1; i < levels; ++i) v = Value::array({std::move(v)});
  return v;
}

// ---- Record encoding ----

TEST(RecordEncoding, WorkedExamples) {
  // A node is an array of two: the label ids, then the blob as an array of integers, one per byte.
  // Blob byte 80 is above 7f, so it needs the cc prefix and takes two bytes.
  EXPECT_EQ(hex(encode_node_record({{}, unhex("80")}).value()), "92 90 91 cc 80");
  EXPECT_EQ(hex(encode_node_record({{0, 3}, unhex("81 a1 61 01")}).value()),
            "92 92 00 03 94 cc 81 cc a1 61 01");
  // The order is source, destination, type, blob. 300 is 0x012c, too big for one byte, so it takes
  // the 16-bit form cd 01 2c.
  EXPECT_EQ(hex(encode_edge_record({1, 300, 2, unhex("80")}).value()),
            "94 01 cd 01 2c 02 91 cc 80");
}

// The cases sit on both sides of the points where a form widens: 127 is the bare byte 7f and 128
// becomes cc 80; 65535 fits cd and 65536 needs ce; 15 elements fit the one-byte header 9f and 16
// need dc 00 10. Stored bytes would change if a wider form were chosen.
TEST(RecordEncoding, IdsAndLengthsTakeTheShortestForms) {
  const struct {
    const char* name;
    std::string actual;
    std::string expected;
  } cases[] = {
      {"label widths", encode_node_record({{127, 128, 65535, 65536, 0xffffffffu}, ""}).value(),
       unhex("92 95 7f cc 80 cd ff ff ce 00 01 00 00 ce ff ff ff ff 90")},
      {"15 labels, 15-byte blob",
       encode_node_record({std::vector<LabelId>(15, 1), std::string(15, '\x7f')}).value(),
       unhex("92 9f") + std::string(15, '\x01') + unhex("9f") + std::string(15, '\x7f')},
      {"16 labels, 16-byte blob",
       encode_node_record({std::vector<LabelId>(16, 1), std::string(16, '\xff')}).value(),
       unhex("92 dc 00 10") + std::string(16, '\x01') + unhex("dc 00 10") +
           repeat(unhex("cc ff"), 16)},
      {"65536-byte blob", encode_node_record({{}, std::string(65536, 'a')}).value(),
       unhex("92 90 dd 00 01 00 00") + std::string(65536, 'a')},
      {"edge id widths",
       encode_edge_record({std::numeric_limits<NodeId>::max(), 0x100000000u, 0xffffffffu, ""})
           .value(),
       unhex("94 cf ff ff ff ff ff ff ff ff cf 00 00 00 01 00 00 00 00 ce ff ff ff ff 90")},
  };
  // Comparing as hex keeps a failure message readable, since the raw strings hold unprintable
  // bytes.
  for (const auto& c : cases) EXPECT_EQ(hex(c.actual), hex(c.expected)) << c.name;
}

TEST(RecordEncoding, AppendKeepsEarlierBytes) {
  // The ee stands for bytes already in the caller's buffer. Both appends go to the same string, so
  // one that cleared or overwrote it would lose the ee or the node record before the edge.
  std::string out = unhex("ee");
  const std::vector<LabelId> labels = {3};
  ASSERT_TRUE(append_node_record(labels, unhex("80"), out).ok());
  ASSERT_TRUE(append_edge_record(1, 2, 3, unhex("80"), out).ok());
  EXPECT_EQ(hex(out), "ee 92 91 03 91 cc 80 94 01 02 03 91 cc 80");
}

// ---- Property blobs ----

TEST(PropsBlob, EncodingTable) {
  // Sixteen entries, keys a to p with values 0 to 15, are one more than a one-byte map header can
  // count, which forces the de 00 10 form.
  json::Members many;
  for (int i = 0; i < 16; ++i) many.push_back({std::string(1, static_cast<char>('a' + i)), i});
  const struct {
    const char* name;
    Value value;
    std::string bytes;
  } cases[] = {
      {"empty map", Value::empty_object(), unhex("80")},
      {"one entry", Value::object({{"a", 1}}), unhex("81 a1 61 01")},
      {"null", Value(), unhex("c0")},
      {"booleans", Value::array({false, true}), unhex("92 c2 c3")},
      {"0", Value(0), unhex("00")},
      {"200", Value(200), unhex("cc c8")},
      {"-1", Value(-1), unhex("ff")},
      {"-33", Value(-33), unhex("d0 df")},
      {"2^53+1", Value(uint64_t{1} << 53 | 1), unhex("cf 00 20 00 00 00 00 00 01")},
      {"2^63", Value(uint64_t{1} << 63), unhex("cf 80 00 00 00 00 00 00 00")},
      {"2^64-1", Value(std::numeric_limits<uint64_t>::max()), unhex("cf ff ff ff ff ff ff ff ff")},
      {"-2^63", Value(std::numeric_limits<int64_t>::min()), unhex("d3 80 00 00 00 00 00 00 00")},
      {"1.5", Value(1.5), unhex("cb 3f f8 00 00 00 00 00 00")},
      {"1.0 stays a float", Value(1.0), unhex("cb 3f f0 00 00 00 00 00 00")},
      {"-0.0 keeps its sign", Value(-0.0), unhex("cb 80 00 00 00 00 00 00 00")},
      {"empty string", Value(""), unhex("a0")},
      {"string with NUL", Value(std::string_view("a\0b", 3)), unhex("a3 61 00 62")},
      {"31-byte string", Value(std::string(31, 'x')), unhex("bf") + std::string(31, 'x')},
      {"32-byte string", Value(std::string(32, 'x')), unhex("d9 20") + std::string(32, 'x')},
      {"256-byte string", Value(std::string(256, 'x')), unhex("da 01 00") + std::string(256, 'x')},
      {"65536-byte string", Value(std::string(65536, 'x')),
       unhex("db 00 01 00 00") + std::string(65536, 'x')},
      {"mixed array", Value::array({1, "x", nullptr}), unhex("93 01 a1 78 c0")},
      {"16-element array", Value::array(json::Items(16, Value(7))),
       unhex("dc 00 10") + std::string(16, '\x07')},
      {"16-entry map", Value::object(many),
       [] {
         // The keys a to p are already in the bytewise order the encoder writes, and the values 0
         // to 15 each take one byte, so the expected entries can be appended in a plain loop.
         std::string b = unhex("de 00 10");
         for (int i = 0; i < 16; ++i) b += s(std::string(1, static_cast<char>('a' + i))) + char(i);
         return b;
       }()},
      {"keys in bytewise order",
       Value::object({{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}, {"aa", 5}}),
       unhex("85 a1 42 03 a1 61 02 a2 61 61 05 a1 62 01 a2 c3 a9 04")},
      {"nested", Value::object({{"o", Value::object({{"z", Value::array({1.0})}})}}),
       unhex("81 a1 6f 81 a1 7a 91 cb 3f f0 00 00 00 00 00 00")},
  };
  // The decoder is given the table's bytes, not the encoder's output, so each direction is held to
  // the written-out form and a mistake shared by both cannot cancel out.
  for (const auto& c : cases) {
    auto blob = encode_props(c.value);
    ASSERT_TRUE(blob.ok()) << c.name;
    EXPECT_EQ(hex(blob.value()), hex(c.bytes)) << c.name;
    auto back = decode_props(c.bytes);
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().text;
    EXPECT_EQ(back.value(), c.value) << c.name;
    // The kind is checked on its own, so that 1.0 coming back as an integer fails here whatever ==
    // makes of the two.
    EXPECT_EQ(back.value().kind(), c.value.kind()) << c.name;
  }
  // == does not tell -0.0 from 0.0.
  EXPECT_TRUE(std::signbit(decode_props(unhex("cb 80 00 00 00 00 00 00 00")).value().as_f64()));
}

// These bytes are valid but are not what encode_props writes for the same values, so only decoding
// is checked. In the trailing case c1 is a marker the decoder rejects, which shows that nothing
// after the first value is read.
TEST(PropsBlob, DecoderAcceptsOtherWritersForms) {
  const struct {
    const char* name;
    std::string bytes;
    Value value;
  } cases[] = {
      {"float 32 widened", unhex("ca 3f c0 00 00"), Value(1.5)},
      {"signed form, positive value", unhex("d0 05"), Value(5)},
      {"wide unsigned form", unhex("cf 00 00 00 00 00 00 00 05"), Value(5)},
      {"wide signed form", unhex("d3 ff ff ff ff ff ff ff ff"), Value(-1)},
      {"8-bit string header", unhex("d9 01 61"), Value("a")},
      {"wide map header", unhex("de 00 01 a1 61 01"), Value::object({{"a", 1}})},
      {"unsorted keys, later duplicate wins", unhex("83 a1 62 01 a1 61 02 a1 62 03"),
       Value::object({{"a", 2}, {"b", 3}})},
      {"trailing bytes ignored", unhex("01 c1 c1"), Value(1)},
      {"1023 levels", nested_arrays(1023), nested_value(1023)},
  };
  for (const auto& c : cases) {
    auto v = decode_props(c.bytes);
    ASSERT_TRUE(v.ok()) << c.name << ": " << v.error().text;
    EXPECT_EQ(v.value(), c.value) << c.name;
  }
  // d0 is a signed marker, yet the 5 behind it comes back unsigned: the kind follows the value and
  // not the width or sign of the form it was stored in.
  EXPECT_EQ(decode_props(unhex("d0 05")).value().kind(), json::Kind::U64);
}

// The exact texts are part of what is checked, so rewording an error breaks this test. In the last
// case 1023 one-entry maps around an empty one make 1024 levels, which shows that maps use up the
// same depth budget as arrays.
TEST(PropsBlob, DecoderFailures) {
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", kMarkerCut},
      {"map cut before a key", unhex("81"), kMarkerCut},
      {"array cut before an element", unhex("92 01"), kMarkerCut},
      {"float cut", unhex("81 a1 61 cb 3f"), kDataCut},
      {"string body cut", unhex("81 a3 61"), kBodyCut},
      {"binary", unhex("c4 01 00"), "invalid type: byte array, expected any valid JSON value"},
      {"extension", unhex("91 d4 01 00"),
       "invalid type: extension of type `1`, expected any valid JSON value"},
      {"reserved marker", unhex("c1"),
       "invalid type: reserved marker 0xc1, expected any valid JSON value"},
      {"integer key", unhex("81 01 02"), "invalid type: integer `1`, expected a string key"},
      {"array key", unhex("81 90 02"), "invalid type: sequence, expected a string key"},
      {"invalid UTF-8 value", unhex("81 a1 61 a1 ff"),
       "invalid value: string with invalid UTF-8, expected any valid JSON value"},
      {"invalid UTF-8 key", unhex("81 a2 c3 28 01"),
       "invalid value: string with invalid UTF-8, expected any valid JSON value"},
      {"1024 levels", nested_arrays(1024), "depth limit exceeded"},
      {"1024 levels of maps", repeat(unhex("81 a1 6b"), 1023) + unhex("80"),
       "depth limit exceeded"},
  };
  for (const auto& c : cases) {
    auto v = decode_props(c.bytes);
    ASSERT_FALSE(v.ok()) << c.name;
    EXPECT_EQ(v.error().text, c.text) << c.name;
  }
}

// A value nested deeper than the decoder reads would be stored for good but
// never read back, so the encoder refuses it.
TEST(PropsBlob, EncoderStopsWhereTheDecoderWould) {
  // 1023 is the deepest nesting that passes. The result is compared with bytes built without the
  // encoder, and DecoderAcceptsOtherWritersForms reads those same bytes back.
  auto ok = encode_props(nested_value(1023));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(hex(ok.value()), hex(nested_arrays(1023)));
  auto deep = encode_props(nested_value(1024));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text,
            "depth limit exceeded: lists and maps nest at most 1023 levels deep, a property map "
            "counting as one");

  // The empty map is level 1 and the loop adds 1023 more, so this is 1024 levels of maps, one too
  // many.
  Value map = Value::empty_object();
  for (int i = 1; i < 1024; ++i) map = Value::object({{"k", map}});
  EXPECT_FALSE(encode_props(map).ok());
  // The outer map counts as a level: 1 + 1022 = 1023, just within the limit.
  EXPECT_TRUE(encode_props(Value::object({{"k", nested_value(1022)}})).ok());
}

// ---- Record decoding ----

// A record in the canonical form the encoder writes, for the re-encode check.
const std::string kNodeLabels03 = unhex("92 92 00 03 94 cc 81 cc a1 61 01");
const std::string kBlobA1 = unhex("94 cc 81 cc a1 61 01");  // the blob 81 a1 61 01 as an array
// Source 1, destination 300 as cd 01 2c, type 2 and the one-byte blob 80.
const std::string kEdge1To300 = unhex("94 01 cd 01 2c 02 91 cc 80");

// Each form must give the same record and then re-encode to the canonical array form. Integer keys
// name fields by position, 0 for labels and 1 for props. Keys that name no field, such as "x" or
// 7, are skipped together with their whole value, however it is nested.
TEST(RecordDecoding, NodeFormsThatDecode) {
  const NodeRecord expected{{0, 3}, unhex("81 a1 61 01")};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"array form", kNodeLabels03},
      {"map form", unhex("82") + s("labels") + unhex("92 00 03") + s("props") + kBlobA1},
      {"map form, other order",
       unhex("82") + s("props") + kBlobA1 + s("labels") + unhex("92 00 03")},
      {"positional keys", unhex("82 01") + kBlobA1 + unhex("00 92 00 03")},
      {"binary keys", unhex("82 c4 06") + "labels" + unhex("92 00 03 c4 05") + "props" + kBlobA1},
      {"binary props", unhex("92 92 00 03 c4 04 81 a1 61 01")},
      {"binary labels", unhex("92 c4 02 00 03") + kBlobA1},
      {"wider integer forms",
       unhex("92 92 cd 00 00 d0 03 94 cd 00 81 d1 00 a1 cf 00 00 00 00 00 00 00 61 "
             "d3 00 00 00 00 00 00 00 01")},
      {"keys naming no field", unhex("84") + s("x") + unhex("92 91 c0 a0") + s("labels") +
                                   unhex("92 00 03 07 81") + s("y") + unhex("c3") + s("props") +
                                   kBlobA1},
      {"trailing bytes", kNodeLabels03 + unhex("c1 c1")},
  };
  for (const auto& c : cases) {
    auto rec = decode_node_record(c.bytes);
    ASSERT_TRUE(rec.ok()) << c.name << ": " << rec.error().text;
    EXPECT_EQ(rec.value(), expected) << c.name;
    // Whatever form was read, writing the record again yields the one canonical form, so a
    // rewritten record does not keep the layout it came in.
    EXPECT_EQ(hex(encode_node_record(rec.value()).value()), hex(kNodeLabels03)) << c.name;
  }
  EXPECT_EQ(decode_node_record(unhex("92 90 91 cc 80")).value(), (NodeRecord{{}, unhex("80")}));
}

// By position the keys are 0 source, 1 destination, 2 type and 3 props; the positional case gives
// them in reverse to show that order does not matter in a map. In array form the order is the only
// thing that tells the fields apart.
TEST(RecordDecoding, EdgeFormsThatDecode) {
  const EdgeRecord expected{1, 300, 2, unhex("80")};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"array form", kEdge1To300},
      {"map form with an extra key",
       unhex("85") + s("src") + unhex("01") + s("dst") + unhex("cd 01 2c") + s("edge_type") +
           unhex("02") + s("props") + unhex("91 cc 80") + s("x") + unhex("92 01 02")},
      {"positional keys", unhex("84 03 91 cc 80 02 02 01 cd 01 2c 00 01")},
      {"wide forms, binary props",
       unhex("94 cf 00 00 00 00 00 00 00 01 d2 00 00 01 2c d0 02 c4 01 80")},
  };
  for (const auto& c : cases) {
    auto rec = decode_edge_record(c.bytes);
    ASSERT_TRUE(rec.ok()) << c.name << ": " << rec.error().text;
    EXPECT_EQ(rec.value(), expected) << c.name;
    EXPECT_EQ(hex(encode_edge_record(rec.value()).value()), hex(kEdge1To300)) << c.name;
  }
  // The largest node id and type id, with an empty blob, must survive the round trip without being
  // cut to a narrower integer.
  const EdgeRecord widest{std::numeric_limits<NodeId>::max(), 0, 0xffffffffu, ""};
  EXPECT_EQ(decode_edge_record(encode_edge_record(widest).value()).value(), widest);
}

// One input with the exact error text it must produce; shared by the node and edge failure tables.
struct FailureCase {
  const char* name;
  std::string bytes;
  std::string text;
};

// Too few elements and too many give different texts, because the surplus is noticed only after
// both fields were read. A binary value is read as a sequence of its bytes, so c4 02 05 06 offers
// 5 where the label list should be. Of several missing fields the first in field order is
// reported. As a key, 00 names labels but the signed form d0 00 is refused.
TEST(RecordDecoding, NodeFailures) {
  // An unknown key whose value nests `levels` arrays, inside the record's map.
  auto deep_extra = [](int levels) {
    // The unknown key comes first and both real fields are present and empty, so nesting depth is
    // the only thing that can make this record fail.
    return unhex("83") + s("x") + nested_arrays(levels) + s("labels") + unhex("90") + s("props") +
           unhex("90");
  };
  const FailureCase cases[] = {
      {"empty input", "", kMarkerCut},
      {"cut after the header", unhex("92"), kMarkerCut},
      {"cut inside a blob byte", unhex("92 90 91 cc"), kDataCut},
      {"cut inside a length", unhex("92 dc 00"), kDataCut},
      {"cut inside a key", unhex("82 a6 6c 61"), kBodyCut},
      {"three elements", unhex("93 90 91 cc 80 c0"), "array had incorrect length, expected 2"},
      {"one element", unhex("91 90"),
       "invalid length 1, expected struct NodeRecord with 2 elements"},
      {"no element", unhex("90"), "invalid length 0, expected struct NodeRecord with 2 elements"},
      {"one element of the wrong kind", unhex("91 a1 78"),
       "invalid type: string \"x\", expected a sequence"},
      {"string", unhex("a1 78"), "invalid type: string \"x\", expected struct NodeRecord"},
      {"integer", unhex("05"), "invalid type: integer `5`, expected struct NodeRecord"},
      {"boolean", unhex("c3"), "invalid type: boolean `true`, expected struct NodeRecord"},
      {"binary", unhex("c4 02 05 06"), "invalid type: integer `5`, expected a sequence"},
      {"empty binary", unhex("c4 00"),
       "invalid length 0, expected struct NodeRecord with 2 elements"},
      {"missing props", unhex("81") + s("labels") + unhex("90"), "missing field `props`"},
      {"missing both", unhex("80"), "missing field `labels`"},
      {"field twice",
       unhex("83") + s("labels") + unhex("90") + s("props") + unhex("91 cc 80 00 90"),
       "duplicate field `labels`"},
      {"float key", unhex("81 cb 3f f8 00 00 00 00 00 00 90"),
       "invalid type: floating point `1.5`, expected field identifier"},
      {"signed-form key", unhex("81 d0 00 90"),
       "invalid type: integer `0`, expected field identifier"},
      {"nil key", unhex("81 c0 90"), "invalid type: unit value, expected field identifier"},
      {"map key", unhex("81 80 90"), "invalid type: map, expected field identifier"},
      {"negative label", unhex("92 91 ff 90"), "invalid value: integer `-1`, expected u32"},
      {"label past 32 bits", unhex("92 91 cf 00 00 00 01 00 00 00 00 90"),
       "invalid value: integer `4294967296`, expected u32"},
      {"label not an integer", unhex("92 91 c3 90"), "invalid type: boolean `true`, expected u32"},
      {"labels not a sequence", unhex("92 05 90"),
       "invalid type: integer `5`, expected a sequence"},
      {"blob byte past 255", unhex("92 90 91 cd 01 00"),
       "invalid value: integer `256`, expected u8"},
      {"negative blob byte", unhex("92 90 91 ff"), "invalid value: integer `-1`, expected u8"},
      {"blob as a string", unhex("92 90 a1 78"), "invalid type: string \"x\", expected a sequence"},
      {"1024 levels under an unknown key", deep_extra(1023), "depth limit exceeded"},
  };
  for (const auto& c : cases) {
    auto rec = decode_node_record(c.bytes);
    ASSERT_FALSE(rec.ok()) << c.name;
    EXPECT_EQ(rec.error().text, c.text) << c.name;
  }
  // The record's own map is level 1, so 1022 levels below it still read.
  EXPECT_TRUE(decode_node_record(deep_extra(1022)).ok());
}

// In the four-byte binary case 1, 2 and 3 fill source, destination and type, and 4 is then refused
// as the blob; with three bytes the blob is simply absent. Key 3 and the key "props" name the same
// field, so using both counts as a duplicate.
TEST(RecordDecoding, EdgeFailures) {
  const FailureCase cases[] = {
      {"missing edge_type",
       unhex("83") + s("src") + unhex("01") + s("dst") + unhex("02") + s("props") + unhex("90"),
       "missing field `edge_type`"},
      {"first missing in field order",
       unhex("82") + s("props") + unhex("90") + s("edge_type") + unhex("02"),
       "missing field `src`"},
      {"props twice", unhex("83 03 90") + s("props") + unhex("90 01 02"),
       "duplicate field `props`"},
      {"three elements", unhex("93 01 02 03"),
       "invalid length 3, expected struct EdgeRecord with 4 elements"},
      {"five elements", unhex("95 01 02 03 90 c0"), "array had incorrect length, expected 4"},
      {"binary of 3 bytes", unhex("c4 03 01 02 03"),
       "invalid length 3, expected struct EdgeRecord with 4 elements"},
      {"binary of 4 bytes", unhex("c4 04 01 02 03 04"),
       "invalid type: integer `4`, expected a sequence"},
      {"edge_type past 32 bits", unhex("94 01 02 cf 00 00 00 01 00 00 00 00 90"),
       "invalid value: integer `4294967296`, expected u32"},
      {"negative src", unhex("94 ff 02 03 90"), "invalid value: integer `-1`, expected u64"},
      {"float dst", unhex("94 01 cb 3f f8 00 00 00 00 00 00 03 90"),
       "invalid type: floating point `1.5`, expected u64"},
      {"nil", unhex("c0"), "invalid type: unit value, expected struct EdgeRecord"},
      {"cut inside dst", unhex("94 01 cd 01"), kDataCut},
      {"cut before props", unhex("94 01 cd 01 2c 02"), kMarkerCut},
  };
  for (const auto& c : cases) {
    auto rec = decode_edge_record(c.bytes);
    ASSERT_FALSE(rec.ok()) << c.name;
    EXPECT_EQ(rec.error().text, c.text) << c.name;
  }
}

// ---- Robustness ----

// Every proper prefix of a valid value ends inside it, so it must fail with
// one of the read errors, never with a value or another text.
TEST(CodecRobustness, TruncationsFailWithAReadError) {
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test. It accepts the marker, data and body texts alike.
  auto read_error = [](const std::string& text) {
    return text.rfind("IO error while reading", 0) == 0;
  };
  // The values are chosen so that cuts fall in different places: inside a float's eight bytes,
  // inside the 32-bit form that -40000 needs, inside the length header that a 40-byte string
  // needs, and inside string bodies.
  const std::string blob =
      encode_props(Value::object({{"a", 1.5},
                                  {"bb", Value::array({-40000, "xyz", nullptr})},
                                  {"c", std::string(40, 'q')}}))
          .value();
  const std::string node = encode_node_record({{1, 300, 70000}, blob}).value();
  const std::string edge = encode_edge_record({1ull << 40, 7, 9, blob}).value();
  // The map form adds cuts inside field names and inside a binary blob, which the array form from
  // the encoder does not have.
  const std::string node_map =
      unhex("82") + s("props") + unhex("c4 01 80") + s("labels") + unhex("92 05 cd 01 00");
  for (const std::string* bytes : {&node, &node_map}) {
    // n runs from the empty input to one byte short of the whole; the full record is left out
    // because it decodes.
    for (size_t n = 0; n < bytes->size(); ++n) {
      auto r = decode_node_record(bytes->substr(0, n));
      ASSERT_FALSE(r.ok()) << n;
      EXPECT_TRUE(read_error(r.error().text)) << n << ": " << r.error().text;
    }
  }
  for (size_t n = 0; n < edge.size(); ++n) {
    auto r = decode_edge_record(edge.substr(0, n));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_TRUE(read_error(r.error().text)) << n << ": " << r.error().text;
  }
  for (size_t n = 0; n < blob.size(); ++n) {
    auto r = decode_props(blob.substr(0, n));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_TRUE(read_error(r.error().text)) << n << ": " << r.error().text;
  }
}

// Whatever a decoder accepts must re-encode to bytes that decode to the same
// thing (compared as bytes, so NaN payloads compare too).
void check_decoders_on(const std::string& bytes) {
  // The same bytes may be valid for more than one decoder, so each gets its turn. A refusal is a
  // fine outcome and is passed over; only accepted input is checked further. Calling value() on
  // the encoder's result also demands that anything decoded can be encoded again.
  if (auto rec = decode_node_record(bytes); rec.ok()) {
    auto again = decode_node_record(encode_node_record(rec.value()).value());
    ASSERT_TRUE(again.ok()) << hex(bytes);
    EXPECT_EQ(again.value(), rec.value()) << hex(bytes);
  }
  if (auto rec = decode_edge_record(bytes); rec.ok()) {
    auto again = decode_edge_record(encode_edge_record(rec.value()).value());
    ASSERT_TRUE(again.ok()) << hex(bytes);
    EXPECT_EQ(again.value(), rec.value()) << hex(bytes);
  }
  if (auto v = decode_props(bytes); v.ok()) {
    // The input may be in a form the encoder would not write, so it cannot be compared directly.
    // The first encoding brings it to canonical form, and decoding and encoding that must
    // reproduce it byte for byte.
    const std::string blob = encode_props(v.value()).value();
    auto again = decode_props(blob);
    ASSERT_TRUE(again.ok()) << hex(bytes);
    EXPECT_EQ(hex(encode_props(again.value()).value()), hex(blob)) << hex(bytes);
  }
}

TEST(CodecRobustness, RandomAndMutatedBytesDecodeCleanly) {
  // A fixed seed gives the same inputs on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(20261216);
  // Markers are drawn often so that the inputs reach deep into containers
  // rather than failing at the first byte.
  const std::string markers = unhex(
      "00 01 05 7f 80 81 82 84 8f 90 91 92 94 9f a0 a1 a5 bf c0 c1 c2 c3 c4 c5 c6 c7 ca cb cc cd "
      "ce cf d0 d1 d2 d3 d4 d8 d9 da db dc dd de df e0 ff");
  std::uniform_int_distribution<int> byte(0, 255), length(0, 40), coin(0, 2);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (int n = length(rng); n > 0; --n) {
      // coin yields 0, 1 or 2, so about two bytes in three come from the marker list and the rest
      // are uniform.
      bytes += coin(rng) != 0 ? markers[byte(rng) % markers.size()] : static_cast<char>(byte(rng));
    }
    check_decoders_on(bytes);
    // A failed ASSERT returns only from check_decoders_on, not from this test. Without this check
    // the loop would go on through the remaining rounds after a failure.
    if (HasFatalFailure()) return;
  }
  // Starting from valid records and a valid blob, a small change often leaves most of the
  // structure intact and so tests paths that random bytes seldom reach.
  const std::string seeds[] = {
      kNodeLabels03,
      kEdge1To300,
      unhex("82") + s("labels") + unhex("92 00 03") + s("props") + kBlobA1,
      encode_props(Value::object({{"k", Value::array({1, -2, 3.5, "s", nullptr, true})}})).value(),
  };
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = seeds[round % std::size(seeds)];
    // One to three bytes are replaced. A position may be drawn twice and a new byte may equal the
    // old one, so some inputs stay valid. The seeds are shorter than 256 bytes, so each position
    // can be drawn.
    for (int flips = 1 + coin(rng); flips > 0; --flips)
      bytes[static_cast<size_t>(byte(rng)) % bytes.size()] = static_cast<char>(byte(rng));
    check_decoders_on(bytes);
    if (HasFatalFailure()) return;
  }
}

// ---- AdjEntry and keys ----

TEST(AdjEntryBytes, LittleEndianTwentyBytes) {
  // Each byte of the three fields is different, so a swapped byte or a swapped field shows up in
  // the hex. The sizes 4 + 8 + 8 give 20 with no padding.
  const AdjEntry e{0x01020304u, 0x1112131415161718u, 0x2122232425262728u};
  const auto b = adj_entry_bytes(e);
  EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())),
            "04 03 02 01 18 17 16 15 14 13 12 11 28 27 26 25 24 23 22 21");
  EXPECT_EQ(decode_adj_entry(b.data()), e);
  // The two ways of encoding, returning the bytes and writing into a caller's buffer of
  // kAdjEntrySize, must agree.
  unsigned char raw[kAdjEntrySize];
  encode_adj_entry(e, raw);
  EXPECT_EQ(std::memcmp(raw, b.data(), kAdjEntrySize), 0);
}

// LMDB sorts duplicates bytewise, so type 256 comes before type 1.
TEST(AdjEntryBytes, BytewiseOrderStartsAtTheLowByteOfTheType) {
  // Type 1 starts with 01 00 and type 256 with 00 01, so the first byte settles the comparison and
  // the other fields are not reached. Code that walks sorted entries must not expect types in
  // numeric order.
  const auto type1 = adj_entry_bytes({1, 5, 0});
  const auto type256 = adj_entry_bytes({256, 5, 1});
  EXPECT_LT(std::memcmp(type256.data(), type1.data(), kAdjEntrySize), 0);
}

// Index keys are a 4-byte label or type id followed by an 8-byte id, twelve bytes in all; 258 is
// 0x0102 and so ends in 01 02.
TEST(StoreKeys, BigEndianSoBytewiseOrderIsIdOrder) {
  EXPECT_EQ(hex(node_key(1)), "00 00 00 00 00 00 00 01");
  EXPECT_EQ(hex(edge_key(0x0102030405060708u)), "01 02 03 04 05 06 07 08");
  EXPECT_EQ(hex(label_idx_key(3, 258)), "00 00 00 03 00 00 00 00 00 00 01 02");
  EXPECT_EQ(hex(type_idx_key(0x01000000u, 1)), "01 00 00 00 00 00 00 00 00 00 00 01");
  EXPECT_EQ(hex(label_prefix(3)), "00 00 00 03");
  // 255 ends in 00 ff and 256 in 01 00. With the low byte first, ff would be compared with 00 and
  // the order would flip.
  EXPECT_LT(node_key(255), node_key(256));
  // The largest id under label 1 still sorts before the smallest under label 2, so the entries of
  // one label lie together.
  EXPECT_LT(label_idx_key(1, std::numeric_limits<NodeId>::max()), label_idx_key(2, 0));
  // A full key begins with exactly the bytes of label_prefix, which is what lets a scan from the
  // prefix find a label's entries.
  EXPECT_EQ(label_idx_key(7, 99).substr(0, 4), label_prefix(7));
}

}  // namespace
}  // namespace dadavid::core
