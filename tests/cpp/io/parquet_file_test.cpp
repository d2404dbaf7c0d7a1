// Parquet rows for bulk loading: chunks that cross row groups, JSON text
// columns parsed, and JSON text nested too deep refused.
#include "io/parquet_file.h"

#include <gtest/gtest.h>

#include "io/parquet/export_batch.h"
#include "io/parquet/writer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "parquet/raw_temporal.h"
#include "temp_file.h"

namespace dadavid::io {
namespace {

class ParquetFileTest : public testing::TempFiles {
 protected:
  // Eight nodes in row groups of three; `v` is 0..7 with a gap at 4, `j`
  // mixes kinds and so holds JSON text.
  std::string eight_nodes(std::string_view last_j = "[7]") {
    std::vector<json::Value> rows;
    for (int i = 0; i < 8; ++i) {
      std::string v = i == 4 ? "" : R"(,"v":)" + std::to_string(i);
      std::string j = i % 2 ? R"(,"j":[)" + std::to_string(i) + "]" : R"(,"j":"s")";
      if (i == 7) j = R"(,"j":)" + std::string(last_j);
      rows.push_back(
          json::read_json(R"({"_id":)" + std::to_string(i) + v + j + "}", {.max_depth = 2000})
              .value());
    }
    std::vector<std::string> keys = {"j", "v"};
    auto batch = parquet::build_export_batch(
        rows, keys, parquet::infer_column_types(rows, keys, parquet::testing::raw_temporal()),
        false, parquet::testing::raw_temporal());
    return file("nodes.parquet", parquet::write_parquet_bytes(batch.value(), 3).value());
  }
};

TEST_F(ParquetFileTest, ChunksCrossRowGroups) {
  auto reader = ParquetRowReader::open(eight_nodes(), parquet::testing::raw_temporal());
  ASSERT_TRUE(reader.ok()) << reader.error();
  RowTable t;
  std::vector<size_t> sizes;
  std::vector<std::string> cells;
  for (;;) {
    ASSERT_TRUE(reader->next_rows(t, 5).ok());
    EXPECT_EQ(t.names, (std::vector<std::string>{"_id", "_labels", "j", "v"}));
    if (t.row_count() == 0) break;
    sizes.push_back(t.row_count());
    for (size_t r = 0; r < t.row_count(); ++r)
      cells.push_back(json::to_json(t.row(r)[0]) + " " + json::to_json(t.row(r)[2]) + " " +
                      json::to_json(t.row(r)[3]));
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{5, 3}));
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(cells[0], R"(0 "s" 0)");
  EXPECT_EQ(cells[3], "3 [3] 3");
  EXPECT_EQ(cells[4], R"(4 "s" null)");
  EXPECT_EQ(cells[7], "7 [7] 7");
}

// The JSON text of a cell holds a property value, one level inside the
// row's map: 1022 levels read, 1023 are refused rather than kept as text.
TEST_F(ParquetFileTest, JsonTextNestedTooDeepIsRefused) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto fits = read_parquet_file(eight_nodes(nested(1022)), parquet::testing::raw_temporal());
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(json::to_json(fits->row(7)[2]), nested(1022));
  auto deep = read_parquet_file(eight_nodes(nested(1023)), parquet::testing::raw_temporal());
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(),
            "failed to read record batch: column 'j': value nested too deep: lists and maps nest "
            "at most 1023 levels deep, a property map counting as one");
}

TEST_F(ParquetFileTest, FailuresKeepTheReadersMessages) {
  auto missing = read_parquet_file(dir_ + "/none.parquet", parquet::testing::raw_temporal());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("failed to open file " + dir_ + "/none.parquet: ", 0), 0u);
  auto junk =
      read_parquet_file(file("junk.parquet", "PAR1xxxxxxxxPAR1"), parquet::testing::raw_temporal());
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().rfind("failed to create reader builder: ", 0), 0u) << junk.error();
}

}  // namespace
}  // namespace dadavid::io
