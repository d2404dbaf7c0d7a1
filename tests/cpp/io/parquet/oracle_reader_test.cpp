// Files written by pyarrow and DuckDB in every encoding, codec and page
// version they offer, with every data type they write, read back to
// exactly the rows the oracle derives from its own reading of the same
// files; files of a type that has no value here fail before any row,
// naming the column and its type.
#include <gtest/gtest.h>

#include "io/parquet/reader.h"
#include "json/writer.h"
#include "test_util.h"

namespace dadavid::parquet {
namespace {

using testing::raw_temporal;
using testing::read_jsonl;
using testing::run_oracle;
using testing::ScratchDir;

void expect_rows_as_oracle(const std::filesystem::path& dir, const std::string& name) {
  auto expected = read_jsonl(dir / (name + ".expect.jsonl"));
  auto rows = read_parquet_rows((dir / (name + ".parquet")).string(), raw_temporal());
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(json::to_json((*rows)[i]), json::to_json(expected[i])) << "row " << i;
}

void expect_refused(const std::filesystem::path& dir, const std::string& name) {
  std::string fragment = testing::read_file(dir / (name + ".error"));
  auto reader = FileReader::open((dir / (name + ".parquet")).string());
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.error().rfind("failed to build reader: unsupported data type ", 0), 0u)
      << reader.error();
  EXPECT_NE(reader.error().find(fragment), std::string::npos) << reader.error();
}

TEST(ParquetOracleFixtures, ReadAsTheOracleReadsThem) {
  ScratchDir dir;
  std::string out;
  int rc = run_oracle("make '" + dir.path().string() + "'", out);
  if (rc == 77) GTEST_SKIP() << "pyarrow is not installed";
  ASSERT_EQ(rc, 0) << out;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().extension() != ".parquet") continue;
    ++files;
    std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    if (name.starts_with("unsupported_"))
      expect_refused(dir.path(), name);
    else
      expect_rows_as_oracle(dir.path(), name);
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace dadavid::parquet
