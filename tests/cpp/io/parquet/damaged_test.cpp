// Damaged and unsupported files end with a message of the failing stage,
// never with a crash or a read out of bounds.
#include <gtest/gtest.h>

#include "file_builder.h"
#include "io/parquet/export_batch.h"
#include "io/parquet/reader.h"
#include "io/parquet/writer.h"
#include "json/reader.h"
#include "raw_temporal.h"

namespace dadavid::parquet {
namespace {

using namespace testing;

// The first error of opening the bytes, reading every row group and
// converting every cell, or "".
std::string read_error(const std::string& bytes, ReadLimits limits = {}) {
  // The limits reach the reader at opening, so a file beyond them can be refused before any row
  // group is read.
  auto reader = FileReader::from_bytes(bytes, limits);
  if (!reader.ok()) return reader.error();
  CellValues cells(raw_temporal());
  for (size_t g = 0; g < (*reader)->num_row_groups(); ++g) {
    auto batch = (*reader)->read_row_group(g);
    if (!batch.ok()) return batch.error();
    for (int64_t i = 0; i < batch->num_rows; ++i) {
      // Some faults show only when a cell is turned into a value, after the row group itself was
      // read. Such an error comes back without a stage, so the read stage is put in front here;
      // the two returns above pass their errors on as they are.
      auto row = batch_row(*batch, zone_columns(batch->fields), i, cells);
      if (!row.ok()) return std::string(kReadBatchStage) + row.error();
    }
  }
  return "";
}

// A small valid file from the export writer, the base that other cases cut or patch. Each value()
// call expects success, so a broken writer shows up here and not as a puzzling read error.
std::string our_file() {
  std::vector<json::Value> rows;
  for (const char* t :
       {R"({"_id":1,"_labels":["A"],"n":"x"})", R"({"_id":2,"_labels":[],"n":"yz"})"})
    rows.push_back(json::read_json(t).value());
  // The types must come from the same keys that the batch is built with, because
  // build_export_batch fails on a key that has no type.
  auto types = infer_column_types(rows, {"n"}, testing::raw_temporal());
  return write_parquet_bytes(
             build_export_batch(rows, {"n"}, types, false, testing::raw_temporal()).value())
      .value();
}

// The one optional field gives a maximum definition level of 1 and no repetition levels, so a
// sound page body for this schema is levels_v1(..., 1) followed by the values.
std::vector<SchemaElement> one_string_column() {
  return {group("schema", 1, std::nullopt),
          leaf("s", PhysicalType::ByteArray, Repetition::Optional, kConvertedUtf8)};
}

// The value count is passed apart from the pages, so a chunk can claim more values than its pages
// hold.
TestColumn string_column(std::string pages, int64_t num_values) {
  TestColumn c{PhysicalType::ByteArray, {"s"}};
  c.pages = std::move(pages);
  c.num_values = num_values;
  return c;
}

// A page header whose value count is the zigzag varint of `count`, which
// may lie outside the 32-bit range.
std::string page_claiming(uint64_t count, const std::string& body) {
  // The header is written byte by byte because data_page takes an int32_t count and could not
  // carry 2^31. In Thrift's compact form a field byte holds the step from the previous field id in
  // its high half and the type in its low half: 0x15 is one step on and an i32, 0x2c two steps on
  // and a struct.
  std::string h;
  h += '\x15';  // field 1: page type 0
  // Appended as a char; as a C string literal the zero byte would end the text and add nothing.
  h += '\x00';
  h += '\x15';  // field 2: uncompressed size
  // Zigzag doubles a number that is not negative, so a shift by one is the whole encoding here.
  uint64_t z = body.size() << 1;
  // Seven bits go out at a time, lowest first, with the top bit set on every byte but the last. A
  // count of 2^31 doubles to 2^32 and comes out as 80 80 80 80 10.
  auto varint = [&](uint64_t v) {
    while (v >= 0x80) {
      h += static_cast<char>((v & 0x7f) | 0x80);
      v >>= 7;
    }
    h += static_cast<char>(v);
  };
  varint(z);
  h += '\x15';  // field 3: compressed size
  varint(z);
  h += '\x2c';  // field 5: data page header
  // Field ids start again inside the nested struct, so the same 0x15 now means its field 1.
  h += '\x15';  // field 1: num_values
  // The shift is done in 64 bits, so 2^31 keeps its top bit. The case with 2^31 - 1 still fits an
  // i32 and is expected to fail later, over its values, while 2^31 must fail in the page header.
  varint(count << 1);
  h += '\x15';
  h += '\x00';  // encoding PLAIN
  // Two stop bytes follow, the first closing the data page header and the second the page header
  // around it.
  h += '\x00';
  h += '\x00';
  return h + body;
}

TEST(ParquetDamagedFiles, EndWithTheStageMessage) {
  const std::string good = our_file();
  // If the untouched file did not read, the cases made from it would fail for the wrong reason, so
  // the test stops here.
  ASSERT_EQ(read_error(good), "");
  // The prefixes tell how far a file got: its magic and footer, then its schema, codecs and
  // limits, then the pages and cells.
  const std::string builder = "failed to create reader builder: ";
  const std::string build = "failed to build reader: ";
  const std::string batch = "failed to read record batch: ";

  // Overwrites bytes in place and keeps the file's length, so every offset stored in the footer
  // still points where it did.
  auto with = [&](size_t at, const std::string& bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // The file ends with the footer's length in four bytes and then the magic, so the length sits 8
  // bytes before the end and the footer begins that many bytes before it. memcpy avoids an
  // unaligned read.
  uint32_t footer_len;
  std::memcpy(&footer_len, good.data() + good.size() - 8, 4);
  size_t footer = good.size() - 8 - footer_len;

  // Index 5 fits the three bits of the encoding but not the dictionary of two entries, so only a
  // range check can catch it. The byte 3 placed before the indices in the page is their bit width.
  std::string dict_indices;
  encode_rle_hybrid({0, 5}, 3, dict_indices);
  std::string bad_dict = assemble(
      one_string_column(),
      {string_column(dictionary_page(2, plain_strings({"a", "b"})) +
                         data_page(2, Encoding::RleDictionary,
                                   levels_v1({1, 1}, 1) + std::string(1, '\x03') + dict_indices),
                     2)},
      2);
  TestColumn lzo =
      string_column(data_page(1, Encoding::Plain, levels_v1({1}, 1) + plain_strings({"a"})), 1);
  // Only the chunk's codec is changed and the page stays uncompressed. The error is expected while
  // the reader is built, before the page is looked at.
  lzo.codec = Codec::Lzo;
  TestColumn unknown_codec = lzo;
  unknown_codec.codec = static_cast<Codec>(42);
  TestColumn far =
      string_column(data_page(1, Encoding::Plain, levels_v1({1}, 1) + plain_strings({"a"})), 1);
  // Moves the chunk's start 1048576 bytes on, far past the end of this tiny file. The offset is
  // expected to be refused when the row group is read, not at opening.
  far.offset_shift = 1 << 20;
  TestColumn long_string =
      string_column(data_page(1, Encoding::Plain, levels_v1({1}, 1) + le32(1000) + "abc"), 1);
  // The body is a valid Snappy stream: 05 declares five bytes, 10 is a literal of five, then
  // "hello". The fault is the page header, which claims 64 uncompressed bytes.
  TestColumn snappy_lie =
      string_column(data_page(1, Encoding::Plain, std::string("\x05\x10hello", 7), 64), 1);
  snappy_lie.codec = Codec::Snappy;
  // One page with one value stands in a chunk that claims three, so the data runs out after the
  // first.
  TestColumn few_pages =
      string_column(data_page(1, Encoding::Plain, levels_v1({1}, 1) + plain_strings({"a"})), 3);
  // Level 3 is written as for a maximum of 3, while the column's single optional field allows no
  // more than 1.
  TestColumn high_level =
      string_column(data_page(1, Encoding::Plain, levels_v1({3}, 3) + plain_strings({"a"})), 1);
  // The schema is a flat list in depth-first order, so each group with one child encloses the
  // next. The leaf at the bottom completes the tree and leaves its depth as the only fault.
  std::vector<SchemaElement> deep = {group("schema", 1, std::nullopt)};
  for (int i = 0; i < 100; ++i) deep.push_back(group("g", 1, Repetition::Optional));
  deep.push_back(leaf("x", PhysicalType::Int32, Repetition::Optional));
  // The root promises three children and the list ends after one.
  std::vector<SchemaElement> short_schema = {
      group("schema", 3, std::nullopt), leaf("s", PhysicalType::ByteArray, Repetition::Optional)};

  struct Case {
    const char* name;
    std::string bytes;
    std::string prefix;
    std::string detail;
    // One case sets its own limits: the good file has two rows and is opened with a first limit of
    // 1.
    ReadLimits limits{};
  } cases[] = {
      {"truncated footer", good.substr(0, good.size() - 20), builder, "magic"},
      {"cut in the middle", good.substr(0, good.size() / 2), builder, "magic"},
      {"too short", "PAR1PAR1", builder, "too short"},
      {"wrong magic at the start", with(0, "PAR2"), builder, "magic"},
      {"wrong magic at the end", with(good.size() - 4, "PARX"), builder, "magic"},
      {"encrypted footer", with(good.size() - 4, "PARE"), builder, "encrypted"},
      {"footer length past the start", with(good.size() - 8, le32(0x7fffffff)), builder,
       "exceeds the file"},
      {"bad varints in the footer", with(footer, "\x15" + std::string(10, '\xff')), builder,
       "varint"},
      {"footer of garbage", with(footer, std::string(footer_len, '\x0e')), builder, ""},
      {"dictionary index out of range", bad_dict, batch, "dictionary index out of range"},
      {"LZO pages", assemble(one_string_column(), {lzo}, 1), build,
       "unsupported compression codec LZO"},
      {"an unknown codec", assemble(one_string_column(), {unknown_codec}, 1), build,
       "unsupported compression codec"},
      {"chunk offset past the end", assemble(one_string_column(), {far}, 1), batch, "outside"},
      {"string longer than its page", assemble(one_string_column(), {long_string}, 1), batch,
       "longer than its page"},
      {"compressed page smaller than declared", assemble(one_string_column(), {snappy_lie}, 1),
       batch, "SNAPPY"},
      {"fewer pages than values", assemble(one_string_column(), {few_pages}, 3), batch,
       "ends before its values"},
      {"level above the maximum", assemble(one_string_column(), {high_level}, 1), batch,
       "level above"},
      {"a page claiming 2^31 values",
       assemble(one_string_column(),
                {string_column(page_claiming(uint64_t{1} << 31, levels_v1({1}, 1)), 1)}, 1),
       batch, "page header"},
      {"a page claiming 2^31-1 values",
       assemble(one_string_column(),
                {string_column(page_claiming((uint64_t{1} << 31) - 1, levels_v1({1}, 1)),
                               (int64_t{1} << 31) - 1)},
                1),
       batch, "values"},
      {"rows beyond the limit", good, build, "too many rows", ReadLimits{1, 1 << 24, 1 << 30}},
      {"schema nested too deeply", assemble(deep, {}, 0), build, "nests too deeply"},
      {"schema with fewer elements than children", assemble(short_schema, {}, 0), build,
       "fewer elements"},
      {"column chunks missing", assemble(one_string_column(), {}, 1), build, "column chunks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = read_error(c.bytes, c.limits);
    // substr stops at the end of a shorter message, so an unexpected error fails the comparison
    // and does not throw.
    EXPECT_EQ(error.substr(0, c.prefix.size()), c.prefix) << error;
    // The detail guards against a file that fails in the right stage for another reason.
    EXPECT_NE(error.find(c.detail), std::string::npos) << error;
  }
}

// One optional column of `e` holding one cell of PLAIN `value`.
std::string one_cell(const SchemaElement& e, const std::string& value) {
  // The element must be an optional leaf directly under the root: the single definition level 1
  // says the cell is present, and e.type is read without a check.
  return assemble({group("schema", 1, std::nullopt), e},
                  {column(*e.type, {e.name}, {}, 0, {1}, 1, value)}, 1);
}

TEST(ParquetDamagedFiles, NestedAndTypedFaultsEndWithTheStageMessage) {
  const std::string build = "failed to build reader: ";
  const std::string batch = "failed to read record batch: ";

  // optional group s { optional int32 a; optional int32 b; } whose columns
  // disagree on the number of rows.
  std::vector<SchemaElement> pair = {group("schema", 1, std::nullopt),
                                     group("s", 2, Repetition::Optional),
                                     leaf("a", PhysicalType::Int32, Repetition::Optional),
                                     leaf("b", PhysicalType::Int32, Repetition::Optional)};
  // Each chunk is sound by itself, as column() counts a's two values and b's one. The fault
  // appears only when the children of s are put side by side.
  std::string short_child =
      assemble(pair,
               {column(PhysicalType::Int32, {"s", "a"}, {}, 0, {2, 2}, 2, plain_i32({1, 2})),
                column(PhysicalType::Int32, {"s", "b"}, {}, 0, {2}, 2, plain_i32({3}))},
               2);
  // optional group l (LIST) { repeated group list { optional int32 element; } }
  std::vector<SchemaElement> list = {group("schema", 1, std::nullopt),
                                     group("l", 1, Repetition::Optional, kConvertedList),
                                     group("list", 1, Repetition::Repeated),
                                     leaf("element", PhysicalType::Int32, Repetition::Optional)};
  // Builds a list file of two rows from raw levels. The maximum definition level is 3: 1 for l, 2
  // for list and 3 for element. With {0, 1, 0} and {0, 3, 3} the first row is a null list, and the
  // repetition 1 that follows tries to add an element to it.
  auto list_column = [&](const std::vector<uint16_t>& rep, const std::vector<uint16_t>& def,
                         const std::string& values, int32_t claimed) {
    // Serves for the type and path only. Its page and count follow the longer level vector, so
    // both are replaced below with the claimed count, which lets either level block run short.
    TestColumn c = column(PhysicalType::Int32, {"l", "list", "element"}, rep, 1, def, 3, values);
    std::string body = levels_v1(rep, 1) + levels_v1(def, 3) + values;
    c.pages = data_page(claimed, Encoding::Plain, body);
    c.num_values = claimed;
    return assemble(list, {c}, 2);
  };
  // A map whose entries hold a key and no value.
  std::vector<SchemaElement> keys_only = {
      group("schema", 1, std::nullopt), group("m", 1, Repetition::Optional, kConvertedMap),
      group("key_value", 1, Repetition::Repeated),
      leaf("key", PhysicalType::ByteArray, Repetition::Required, kConvertedUtf8)};
  SchemaElement unknown = leaf("u", PhysicalType::ByteArray, Repetition::Optional);
  unknown.logical = static_cast<LogicalKind>(30);
  SchemaElement dict_leaf = decimal_leaf("d", PhysicalType::FixedLenByteArray, 9, 2, 4);
  std::string dict_indices;
  // Index 2 is the first one past a dictionary of two entries, and it still fits in two bits.
  encode_rle_hybrid({0, 2}, 2, dict_indices);
  TestColumn dict_decimal{PhysicalType::FixedLenByteArray, {"d"}};
  dict_decimal.num_values = 2;
  // Fixed-length values have no length prefix, and decimals are stored high byte first, so these
  // are 1 and 2, or 0.01 and 0.02 at scale 2. The explicit size of 8 keeps the zero bytes.
  dict_decimal.pages = dictionary_page(2, std::string("\0\0\0\1\0\0\0\2", 8)) +
                       data_page(2, Encoding::RleDictionary,
                                 levels_v1({1, 1}, 1) + std::string(1, '\x02') + dict_indices);
  // An INT96 timestamp holds the nanoseconds of the day in its first eight bytes and the day
  // number in the last four.
  std::string int96(12, '\xff');  // a time of day of -1 ns

  // The numbers lie just or clearly outside their range: 12345 has five digits for a precision of
  // 2, 40 bytes make 320 bits, 86400000000 microseconds are exactly one day and so the first value
  // too large, and 80 digits exceed the 76 that a 256-bit decimal holds. Types without a supported
  // form are expected to fail in the build stage, bad levels and values in the batch stage.
  struct Case {
    const char* name;
    std::string bytes;
    std::string prefix;
    std::string detail;
  } cases[] = {
      {"a struct whose children differ in length", short_child, batch,
       "column 's': the children of a struct differ in length"},
      {"definition levels that run short", list_column({0, 0}, {3}, plain_i32({1}), 2), batch,
       "column 'l': truncated RLE"},
      {"repetition levels that run short", list_column({0}, {3, 3}, plain_i32({1, 2}), 2), batch,
       "column 'l': truncated RLE"},
      {"repetition into a null list", list_column({0, 1, 0}, {0, 3, 3}, plain_i32({1, 2}), 3),
       batch, "column 'l': repetition into a list that is not there"},
      {"a first level that continues a row", list_column({1, 0}, {3, 3}, plain_i32({1, 2}), 2),
       batch, "does not start a row"},
      {"an INT32 decimal wider than its precision",
       one_cell(decimal_leaf("d", PhysicalType::Int32, 2, 0), plain_i32({12345})), batch,
       "column 'd': a decimal wider than its precision of 2 digits"},
      {"a byte-array decimal wider than 256 bits",
       one_cell(decimal_leaf("d", PhysicalType::ByteArray, 76, 0),
                plain_strings({std::string(40, '\x11')})),
       batch, "column 'd': a decimal wider than its precision of 76 digits"},
      {"a dictionary index of a decimal out of range",
       assemble({group("schema", 1, std::nullopt), dict_leaf}, {dict_decimal}, 2), batch,
       "dictionary index out of range"},
      {"a time of day beyond one day",
       one_cell(
           time_leaf("t", PhysicalType::Int64, LogicalKind::Time, ParquetTimeUnit::Micros, false),
           plain_i64({86400000000})),
       batch, "column 't': a time of day beyond one day"},
      {"an INT96 time of day before midnight",
       one_cell(leaf("ts", PhysicalType::Int96, Repetition::Optional), int96), batch,
       "column 'ts': an INT96 timestamp's time of day lies beyond one day"},
      {"a decimal of 80 digits",
       one_cell(decimal_leaf("d", PhysicalType::FixedLenByteArray, 80, 0, 34),
                std::string(34, '\0')),
       build, "unsupported data type FIXED_LEN_BYTE_ARRAY(34) (DECIMAL) with precision 80"},
      {"a UUID without its length",
       one_cell(logical_leaf("u", PhysicalType::FixedLenByteArray, LogicalKind::Uuid), ""), build,
       "unsupported data type FIXED_LEN_BYTE_ARRAY(0) (UUID) in column 'u'"},
      {"an unknown logical type", one_cell(unknown, plain_strings({"x"})), build,
       "unsupported data type BYTE_ARRAY (an unknown logical type) in column 'u'"},
      {"a map without values",
       assemble(keys_only,
                {column(PhysicalType::ByteArray, {"m", "key_value", "key"}, {0}, 1, {2}, 2,
                        plain_strings({"k"}))},
                1),
       build, "unsupported data type Map without a key and a value in column 'm'"},
      {"a timestamp of an unknown unit",
       one_cell(time_leaf("ts", PhysicalType::Int64, LogicalKind::Timestamp, ParquetTimeUnit::None,
                          true),
                plain_i64({1})),
       build, "unsupported data type INT64 (TIMESTAMP) in column 'ts'"},
      {"a millisecond time in 64 bits",
       one_cell(
           time_leaf("t", PhysicalType::Int64, LogicalKind::Time, ParquetTimeUnit::Millis, true),
           plain_i64({1})),
       build, "unsupported data type INT64 (TIME) in column 't'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = read_error(c.bytes);
    EXPECT_EQ(error.substr(0, c.prefix.size()), c.prefix) << error;
    // Where the detail names a column, it also checks that a nested fault is reported under the
    // top-level field, such as 'l', and not under its leaf.
    EXPECT_NE(error.find(c.detail), std::string::npos) << error;
  }
}

TEST(ParquetDamagedFiles, EveryTruncationFailsCleanly) {
  const std::string good = our_file();
  // The loop stops one byte short of the whole file, which would read without error. No text is
  // checked because it varies with the cut: the shortest pieces have no room for both magics,
  // longer ones lack the closing one.
  for (size_t n = 0; n < good.size(); ++n) {
    std::string error = read_error(good.substr(0, n));
    EXPECT_FALSE(error.empty()) << n;
  }
}

TEST(ParquetDamagedFiles, MissingFileNamesThePathUnquoted) {
  // The directory is missing too, so opening fails with error 2. The full text is compared below,
  // which fixes the wording, the bare path and the error number.
  auto r = FileReader::open("/nonexistent-dir-for-test/x.parquet");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "failed to open file /nonexistent-dir-for-test/x.parquet: No such file or directory "
            "(os error 2)");
}

}  // namespace
}  // namespace dadavid::parquet
