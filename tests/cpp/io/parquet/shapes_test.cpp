// List shapes that the common writers no longer produce, assembled by hand:
// the legacy two-level list and a bare repeated field; and a dictionary
// page read through its indices.
#include <gtest/gtest.h>

#include "file_builder.h"
#include "io/parquet/cell_value.h"
#include "io/parquet/reader.h"
#include "json/writer.h"

namespace dadavid::parquet {
namespace {

using namespace testing;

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
      auto row = batch_row(*batch, i);
      EXPECT_TRUE(row.ok()) << row.error();
      if (row.ok()) rows.push_back(json::to_json(*row));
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
  tags.num_values = 5;
  tags.pages = data_page(5, Encoding::Plain,
                         levels_v1({0, 1, 0, 0, 0}, 1) + levels_v1({2, 2, 0, 1, 2}, 2) +
                             plain_strings({"a", "b", "c"}));
  TestColumn nums{PhysicalType::Int32, {"nums"}};
  nums.pages = data_page(
      5, Encoding::Plain,
      levels_v1({0, 1, 0, 0, 0}, 1) + levels_v1({1, 1, 0, 1, 0}, 1) + plain_i32({1, 2, 3}));
  nums.num_values = 5;
  auto rows = read_rows(assemble(schema, {tags, nums}, 4));
  std::vector<std::string> want = {R"({"nums":[1,2],"tags":["a","b"]})",
                                   R"({"nums":[],"tags":null})", R"({"nums":[3],"tags":[]})",
                                   R"({"nums":[],"tags":["c"]})"};
  EXPECT_EQ(rows, want);
}

TEST(ParquetShapes, DictionaryPageThroughItsIndices) {
  std::vector<SchemaElement> schema = {
      group("schema", 1, std::nullopt),
      leaf("s", PhysicalType::ByteArray, Repetition::Optional, kConvertedUtf8)};
  std::string indices;
  encode_rle_hybrid({1, 0, 1, 1}, 1, indices);
  TestColumn s{PhysicalType::ByteArray, {"s"}};
  s.num_values = 5;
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
