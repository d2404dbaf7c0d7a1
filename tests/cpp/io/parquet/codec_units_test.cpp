// The building blocks below the reader: Thrift compact fields, the RLE /
// bit-packed hybrid, base64 and the Arrow schema message.
#include <gtest/gtest.h>

#include "io/parquet/arrow_schema.h"
#include "io/parquet/base64.h"
#include "io/parquet/encodings.h"
#include "io/parquet/metadata.h"
#include "io/parquet/thrift.h"

namespace dadavid::parquet {
namespace {

TEST(ThriftCompact, ReaderSkipsFieldsItDoesNotKnow) {
  // A page header with unknown fields of every container kind before and
  // after the ones the reader takes, and a long field-id jump.
  std::string bytes;
  ThriftWriter w(bytes);
  w.begin_struct();
  w.field_i32(1, 2);  // dictionary page
  w.field_list(4, TType::Struct, 2);
  for (int k = 0; k < 2; ++k) {
    w.begin_struct();
    w.field_binary(1, "skip me");
    w.field_list(2, TType::I32, 20);
    for (int i = 0; i < 20; ++i) w.write_i32(-i);
    w.end_struct();
  }
  w.field_i32(2, 11);
  w.field_i32(3, 9);
  w.field_header(6, TType::Map);
  bytes += '\x02';  // two entries
  bytes += '\x85';  // binary keys, i32 values
  bytes += "\x01k\x04\x01q\x06";
  w.field_struct(7);
  w.begin_struct();
  w.field_i32(1, 3);
  w.field_bool(3, true);
  w.end_struct();
  w.field_i64(300, -5);  // an id far beyond the known ones
  w.end_struct();

  PageHeader h;
  size_t used = 0;
  std::string error;
  ASSERT_TRUE(read_page_header(bytes, h, used, error)) << error;
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(h.type, PageType::DictionaryPage);
  EXPECT_EQ(h.uncompressed_page_size, 11);
  EXPECT_EQ(h.compressed_page_size, 9);
  ASSERT_TRUE(h.dictionary_page);
  EXPECT_EQ(h.dictionary_page->num_values, 3);

  for (size_t n = 0; n < bytes.size(); ++n) {
    PageHeader cut;
    EXPECT_FALSE(read_page_header(std::string_view(bytes).substr(0, n), cut, used, error)) << n;
  }
}

TEST(ThriftCompact, NestingIsBounded) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += '\x1c';  // field 1, struct, again and again
  PageHeader h;
  size_t used;
  std::string error;
  ASSERT_FALSE(read_page_header(bytes, h, used, error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

TEST(RleHybrid, RoundTripsRunsAndLiterals) {
  for (int width : {1, 2, 3, 7, 8, 12, 16}) {
    std::vector<uint16_t> values;
    uint32_t mask = (1u << width) - 1;
    for (int i = 0; i < 1000; ++i) {
      if (i % 100 < 40)
        values.push_back(static_cast<uint16_t>(i / 100 & mask));  // runs
      else
        values.push_back(static_cast<uint16_t>((i * 2654435761u >> 7) & mask));
    }
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{9}, values.size()}) {
      std::vector<uint16_t> part(values.begin(), values.begin() + n);
      std::string enc;
      encode_rle_hybrid(part, width, enc);
      std::vector<uint32_t> back;
      std::string error;
      ASSERT_TRUE(decode_rle_hybrid(enc, width, n, back, error)) << width << " " << n << error;
      EXPECT_EQ(std::vector<uint32_t>(part.begin(), part.end()), back) << width << " " << n;
      if (n > 0) {
        EXPECT_FALSE(decode_rle_hybrid(enc, width, n + 8 * width + 8, back, error));
      }
    }
  }
}

TEST(Base64, RoundTripsEveryTailLength) {
  std::string bytes;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    bytes += static_cast<char>(i * 37 + 200);
  }
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_FALSE(base64_decode("YW*="));
}

TEST(ArrowSchemaMessage, RoundTripsFieldsAndMetadata) {
  auto type = [](ArrowType id) {
    DataType t;
    t.id = id;
    return t;
  };
  std::vector<Field> fields(4);
  fields[0] = {"_id", type(ArrowType::Int64), false, {}};
  fields[1].name = "_labels";
  fields[1].type.id = ArrowType::List;
  fields[1].type.item = std::make_shared<Field>(Field{"item", type(ArrowType::Utf8), true, {}});
  fields[2] = {"score", type(ArrowType::Utf8), true, {{"dadavid:json", "true"}, {"k", ""}}};
  fields[3] = {"w", type(ArrowType::Float64), true, {}};
  std::string text = encode_arrow_schema(fields);
  auto back = decode_arrow_schema(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ((*back)[i].name, fields[i].name);
    EXPECT_EQ((*back)[i].type.id, fields[i].type.id);
    EXPECT_EQ((*back)[i].nullable, fields[i].nullable);
    EXPECT_EQ((*back)[i].metadata, fields[i].metadata);
  }
  ASSERT_TRUE((*back)[1].type.item);
  EXPECT_EQ((*back)[1].type.item->name, "item");
  // Any cut or bit flip reads as "no schema" or as some schema, never out
  // of bounds.
  auto raw = *base64_decode(text);
  for (size_t n = 0; n < raw.size(); ++n) {
    decode_arrow_schema(base64_encode(raw.substr(0, n)));
    std::string flipped = raw;
    flipped[n] = static_cast<char>(flipped[n] ^ 0x5a);
    decode_arrow_schema(base64_encode(flipped));
  }
}

}  // namespace
}  // namespace dadavid::parquet

namespace dadavid::parquet {
namespace {

// A page of only nulls has no values at all; every decoder takes zero of
// them from empty data (a fuzzer found the eight-byte copy handed a null
// pointer to memcpy).
TEST(PlainDecoders, TakeZeroValuesFromNothing) {
  std::vector<int64_t> ints;
  std::vector<double> doubles;
  ByteArrays bytes;
  std::string error;
  for (int width : {4, 8}) {
    EXPECT_TRUE(decode_plain_fixed({}, width, 0, &ints, &doubles, false, error));
    EXPECT_TRUE(decode_plain_fixed({}, width, 0, &ints, &doubles, true, error));
    EXPECT_FALSE(decode_plain_fixed("abc", width, 1, &ints, &doubles, false, error));
  }
  EXPECT_TRUE(decode_plain_bool({}, 0, ints, error));
  EXPECT_TRUE(decode_plain_bytes({}, 0, bytes, error));
  EXPECT_TRUE(ints.empty() && doubles.empty() && bytes.size() == 0);
}

}  // namespace
}  // namespace dadavid::parquet
