// Shapes that the common writers no longer produce, assembled by hand: the
// legacy two-level list, bare repeated fields and groups, the legacy map,
// the converted temporal types and decimals kept as byte arrays; nulls at
// every level of nested groups; and a dictionary page read through its
// indices.
#include <gtest/gtest.h>

#include "file_builder.h"
#include "io/parquet/cell_value.h"
#include "io/parquet/reader.h"
#include "json/writer.h"
#include "test_util.h"

namespace dadavid::parquet {
namespace {

using namespace testing;

// Assembles small Parquet files in memory from hand-written schemas, levels and page bytes, reads
// them through FileReader and compares the rows as JSON text. A test lists its schema elements
// depth first, gives one column per leaf in the same order, and passes the assembled bytes to
// read_rows, which walks the row groups in order and turns each batch row into one string. A group
// or row that fails is reported and yields an empty vector, so the comparison after it fails as
// well. Temporal cells show in the raw form of raw_temporal.
std::vector<std::string> read_rows(const std::string& bytes) {
  auto reader = FileReader::from_bytes(bytes);
  EXPECT_TRUE(reader.ok()) << reader.error();
  if (!reader.ok()) return {};
  std::vector<std::string> rows;
  for (size_t g = 0; g < (*reader)->num_row_groups(); ++g) {
    auto batch = (*reader)->read_row_group(g);
    EXPECT_TRUE(batch.ok()) << batch.error();
    if (!batch.ok()) return {};
    for (int64_t i = 0; i < batch->num_rows; ++i) {
      CellValues cells(raw_temporal());
      auto row = batch_row(*batch, zone_columns(batch->fields), i, cells);
      EXPECT_TRUE(row.ok()) << row.error();
      if (!row.ok()) return {};
      rows.push_back(json::to_json(*row));
    }
  }
  return rows;
}

TEST(ParquetShapes, LegacyTwoLevelListAndBareRepeatedField) {
  // optional group tags (LIST) { repeated binary array (UTF8) }
  // repeated int32 nums
  std::vector<SchemaElement> schema = {
      group("schema", 2, std::nullopt),
      group("tags", 1, Repetition::Optional, kConvertedList),
      leaf("array", PhysicalType::ByteArray, Repetition::Repeated, kConvertedUtf8),
      leaf("nums", PhysicalType::Int32, Repetition::Repeated),
  };
  // Rows: tags ["a","b"], null, [], ["c"]; nums [1,2], [], [3], [].
  // Level entries: tags (rep, def) 0/2 1/2 0/0 0/1 0/2; nums 0/1 1/1 0/0 0/1 0/0.
  TestColumn tags{PhysicalType::ByteArray, {"tags", "array"}};
  // Counts level entries, not strings: the null list and the empty list take one entry each, so
  // five entries go with three stored strings.
  tags.num_values = 5;
  // A page holds repetition levels, then definition levels, then values. Repetition 0 starts a
  // row, so 0 1 0 0 0 makes four rows. Definition 0 is a null list, 1 an empty one and 2 an item:
  // 2 2 0 1 2 gives two items, null, empty, one item.
  tags.pages = data_page(5, Encoding::Plain,
                         levels_v1({0, 1, 0, 0, 0}, 1) + levels_v1({2, 2, 0, 1, 2}, 2) +
                             plain_strings({"a", "b", "c"}));
  TestColumn nums{PhysicalType::Int32, {"nums"}};
  // A bare repeated field has no optional group around it, so its definition level stops at 1 and
  // 0 can only mean an empty list. Rows two and four therefore read as [] and not as null.
  nums.pages = data_page(
      5, Encoding::Plain,
      levels_v1({0, 1, 0, 0, 0}, 1) + levels_v1({1, 1, 0, 1, 0}, 1) + plain_i32({1, 2, 3}));
  nums.num_values = 5;
  auto rows = read_rows(assemble(schema, {tags, nums}, 4));
  // Keys come out sorted in the JSON text, so nums stands before tags although the schema names
  // tags first.
  std::vector<std::string> want = {R"({"nums":[1,2],"tags":["a","b"]})",
                                   R"({"nums":[],"tags":null})", R"({"nums":[3],"tags":[]})",
                                   R"({"nums":[],"tags":["c"]})"};
  EXPECT_EQ(rows, want);
}

TEST(ParquetShapes, RepeatedGroupsAndLegacyMapsNestedWithNulls) {
  // repeated group pts { required int32 x; optional binary tag (UTF8); }
  // optional group m (MAP) { repeated group map (MAP_KEY_VALUE) {
  //   required int64 key; optional int32 value; } }
  std::vector<SchemaElement> schema = {
      group("schema", 2, std::nullopt),
      group("pts", 2, Repetition::Repeated),
      leaf("x", PhysicalType::Int32, Repetition::Required),
      leaf("tag", PhysicalType::ByteArray, Repetition::Optional, kConvertedUtf8),
      group("m", 1, Repetition::Optional, kConvertedMap),
      group("map", 2, Repetition::Repeated, kConvertedMapKeyValue),
      leaf("key", PhysicalType::Int64, Repetition::Required),
      leaf("value", PhysicalType::Int32, Repetition::Optional),
  };
  // Rows: pts [{1,"a"},{2,null}], [], [{3,"b"}]; m {5: 50, 5: 51}, null, {-1: null}.
  auto cols = {
      column(PhysicalType::Int32, {"pts", "x"}, {0, 1, 0, 0}, 1, {1, 1, 0, 1}, 1,
             plain_i32({1, 2, 3})),
      column(PhysicalType::ByteArray, {"pts", "tag"}, {0, 1, 0, 0}, 1, {2, 1, 0, 2}, 2,
             plain_strings({"a", "b"})),
      column(PhysicalType::Int64, {"m", "map", "key"}, {0, 1, 0, 0}, 1, {2, 2, 0, 2}, 3,
             plain_i64({5, 5, -1})),
      column(PhysicalType::Int32, {"m", "map", "value"}, {0, 1, 0, 0}, 1, {3, 3, 0, 2}, 3,
             plain_i32({50, 51})),
  };
  auto rows = read_rows(assemble(schema, cols, 3));
  // The map holds key 5 twice and the later value, 51, wins. Integer keys become strings, as in
  // "-1". For tag, definition 1 is a present group with a null tag and 0 is no group at all, which
  // is why row one ends in a null tag and row two has an empty pts.
  std::vector<std::string> want = {R"({"m":{"5":51},"pts":[{"tag":"a","x":1},{"tag":null,"x":2}]})",
                                   R"({"m":null,"pts":[]})",
                                   R"({"m":{"-1":null},"pts":[{"tag":"b","x":3}]})"};
  EXPECT_EQ(rows, want);
}

TEST(ParquetShapes, StructOfListOfStructWithNullsAtEveryLevel) {
  // The expected rows go one level deeper each time: a null struct, a struct with null fields, an
  // empty list, and a list that holds a null item, an item with a null field and a full item.
  TestFile f = struct_of_list_of_struct();
  auto rows = read_rows(assemble(f.schema, f.columns, f.num_rows));
  std::vector<std::string> want = {R"({"s":null})", R"({"s":{"l":null,"n":null}})",
                                   R"({"s":{"l":[],"n":null}})",
                                   R"({"s":{"l":[null,{"v":null},{"v":7}],"n":1}})"};
  EXPECT_EQ(rows, want);
}

TEST(ParquetShapes, ConvertedTemporalTypesAndByteArrayDecimals) {
  // Thirty digits do not fit a 64-bit integer, while the nine of dec32 fit its Int32; the two
  // columns cover both ways of storing the unscaled number.
  SchemaElement dec = decimal_leaf("dec", PhysicalType::ByteArray, 30, 4);
  SchemaElement dec32 = decimal_leaf("dec32", PhysicalType::Int32, 9, 3);
  std::vector<SchemaElement> schema = {
      group("schema", 5, std::nullopt),
      leaf("ts", PhysicalType::Int64, Repetition::Optional, kConvertedTimestampMillis),
      leaf("t", PhysicalType::Int32, Repetition::Optional, kConvertedTimeMillis),
      leaf("d", PhysicalType::Int32, Repetition::Optional, kConvertedDate),
      dec,
      dec32,
  };
  // -1234.5678 as the big-endian two's complement of -12345678, and a value
  // of 24 digits with leading sign bytes.
  std::string neg("\xff\xff\x43\x9e\xb2", 5);
  // The explicit length keeps the leading zero bytes, at which a plain C string would end. They
  // only extend the sign: 0x1a has its top bit clear, so the number is positive without them too.
  std::string wide("\x00\x00\x00\x1a\x24\x9b\x1f\x10\xa0\x6c\x96\xaf\xf5", 13);
  auto cols = {
      column(PhysicalType::Int64, {"ts"}, {}, 0, {1, 1}, 1, plain_i64({-1, 1600000000123})),
      column(PhysicalType::Int32, {"t"}, {}, 0, {1, 0}, 1, plain_i32({3723456})),
      column(PhysicalType::Int32, {"d"}, {}, 0, {1, 1}, 1, plain_i32({-1, 19000})),
      column(PhysicalType::ByteArray, {"dec"}, {}, 0, {1, 1}, 1, plain_strings({neg, wide})),
      column(PhysicalType::Int32, {"dec32"}, {}, 0, {1, 1}, 1, plain_i32({-5, 100})),
  };
  auto rows = read_rows(assemble(schema, cols, 2));
  // The timestamp of -1 ms splits into second -1 plus 999000000 ns, which keeps the nanos
  // non-negative. The time 3723456 ms becomes 3723456000000 ns. With scale 3, -5 reads as -0.005
  // and 100 as 0.1. The short decimals are JSON numbers, but the one of 24 digits is a string, as
  // a double cannot hold that many; its scale of 4 puts the point before 1237.
  std::vector<std::string> want = {
      R"({"d":{"date":-1},"dec":-1234.5678,"dec32":-0.005,"t":{"time":3723456000000,"utc":true},)"
      R"("ts":{"timestamp":[-1,999000000],"utc":true,"zone":""}})",
      R"({"d":{"date":19000},"dec":"12345678901234567890.1237","dec32":0.1,"t":null,)"
      R"("ts":{"timestamp":[1600000000,123000000],"utc":true,"zone":""}})"};
  EXPECT_EQ(rows, want);
}

TEST(ParquetShapes, DictionaryPageThroughItsIndices) {
  std::vector<SchemaElement> schema = {
      group("schema", 1, std::nullopt),
      leaf("s", PhysicalType::ByteArray, Repetition::Optional, kConvertedUtf8)};
  std::string indices;
  // Four indices serve five rows, because the null in row three has a definition level but no
  // index.
  encode_rle_hybrid({1, 0, 1, 1}, 1, indices);
  TestColumn s{PhysicalType::ByteArray, {"s"}};
  s.num_values = 5;
  // The dictionary page goes before the data page that refers to it. In the data page the byte
  // 0x01 after the levels is the bit width of the indices, and the encoded runs follow it. Indices
  // 1 0 1 1 pick yy, x, yy, yy, with the null falling between x and the second yy.
  s.pages = dictionary_page(2, plain_strings({"x", "yy"})) +
            data_page(5, Encoding::RleDictionary,
                      levels_v1({1, 1, 0, 1, 1}, 1) + std::string(1, '\x01') + indices);
  auto rows = read_rows(assemble(schema, {s}, 5));
  std::vector<std::string> want = {R"({"s":"yy"})", R"({"s":"x"})", R"({"s":null})",
                                   R"({"s":"yy"})", R"({"s":"yy"})"};
  EXPECT_EQ(rows, want);
}

}  // namespace
}  // namespace dadavid::parquet
