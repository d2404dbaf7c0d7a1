// The Parquet column an export gives a key of temporal values, with the
// engine's own values: the typed column other tools read as that kind where
// every value reads back from it exactly, text otherwise; and a file of
// them reads back to the very values.
#include <gtest/gtest.h>

#include "cypher/exec/copy/parquet_temporal.h"
#include "cypher/temporal/temporal_helpers.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/zones.h"
#include "io/parquet/export_batch.h"
#include "io/parquet/reader.h"
#include "io/parquet/writer.h"
#include "io/temp_file.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

using parquet::ArrowType;
using parquet::TimeUnit;

using temporal::testing::date;
using temporal::testing::datetime;
using temporal::testing::duration;
using temporal::testing::localdatetime;
using temporal::testing::localtime;
using temporal::testing::ok_value;
using temporal::testing::time;

// 02:30 in Berlin the second time, as the clocks go back, at +01:00.
Value repeated_hour() {
  using namespace temporal;
  auto zone = resolve_time_zone_at_instant(wall_seconds(DateTime{{2021, 10, 31}, {5400, 0}}),
                                           "Europe/Berlin");
  return ok_value(make_datetime_value_resolved(DateTime{{2021, 10, 31}, {9000, 0}}, zone));
}

struct Column {
  const char* key;
  std::vector<Value> values;  // a null value: the row has no such property
  ArrowType type;
  TimeUnit unit = TimeUnit::Micro;
  bool utc = false;
  std::string zone = {};
  bool zones_column = false;
};

std::vector<Column> columns() {
  const ArrowType kText = ArrowType::Utf8;
  return {
      {"date", {date("2016-08-10"), Value(), date("-0044-03-15")}, ArrowType::Date32},
      // Beyond the days a 32-bit count holds.
      {"date_far", {date("2016-08-10"), date("+999999999-12-31")}, kText},
      {"local",
       {localdatetime("2016-08-10T12:00:00.123456"), localdatetime("0001-01-01T00:00")},
       ArrowType::Timestamp},
      {"local_ns",
       {localdatetime("2016-08-10T12:00:00.000000001")},
       ArrowType::Timestamp,
       TimeUnit::Nano},
      // Nanoseconds in a year beyond what a nanosecond count reaches.
      {"local_ns_far",
       {localdatetime("2016-08-10T12:00:00.000000001"), localdatetime("3000-01-01T00:00")},
       kText},
      {"berlin",
       {datetime("2016-08-10T12:00[Europe/Berlin]"), repeated_hour()},
       ArrowType::Timestamp,
       TimeUnit::Micro,
       true,
       "Europe/Berlin"},
      {"utc",
       {datetime("2016-08-10T12:00Z"), datetime("1900-01-01T00:00Z")},
       ArrowType::Timestamp,
       TimeUnit::Micro,
       true,
       "UTC"},
      {"offset",
       {datetime("2016-08-10T12:00+05:45")},
       ArrowType::Timestamp,
       TimeUnit::Micro,
       true,
       "+05:45"},
      {"zones",
       {datetime("2016-08-10T12:00[Europe/Berlin]"), datetime("2016-08-10T12:00+05:45"),
        datetime("2016-08-10T12:00Z"), Value(), datetime("2016-08-10T12:00[Asia/Tokyo]")},
       ArrowType::Timestamp,
       TimeUnit::Micro,
       true,
       "",
       true},
      {"time",
       {time("12:30:45.5+01:00"), time("23:00+01:00")},
       ArrowType::Time,
       TimeUnit::Micro,
       true,
       "+01:00"},
      {"times",
       {time("12:30+01:00"), time("12:30:00.000000001-14:00")},
       ArrowType::Time,
       TimeUnit::Nano,
       true,
       "",
       true},
      {"localtime", {localtime("00:00"), localtime("23:59:59.999999")}, ArrowType::Time},
      {"seconds", {duration("PT1.5S"), duration("PT-36H"), duration("PT0S")}, ArrowType::Duration},
      // Months and days are no fixed number of seconds.
      {"months", {duration("PT1S"), duration("P1M")}, kText},
      {"days", {duration("P1D")}, kText},
      {"kinds", {date("2016-08-10"), localtime("12:00")}, kText},
      {"with_text", {date("2016-08-10"), Value("2016-08-11")}, kText},
      {"in_list", {Value::array({date("2016-08-10")})}, kText},
  };
}

using ExportTemporalColumns = io::testing::TempFiles;

TEST_F(ExportTemporalColumns, EachKeyGetsTheTypeThatHoldsEveryValueAndReadsBackExactly) {
  const auto& temporal = parquet_temporal_values();
  const auto cols = columns();
  size_t height = 0;
  for (const auto& c : cols) height = std::max(height, c.values.size());
  std::vector<json::Value> rows;
  std::vector<std::string> keys;
  for (const auto& c : cols) keys.push_back(c.key);
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < height; ++i) {
    json::Members row;
    row.push_back({"_id", Value(static_cast<int64_t>(i))});
    row.push_back({"_labels", Value::array({})});
    for (const auto& c : cols)
      if (i < c.values.size() && !c.values[i].is_null()) row.push_back({c.key, c.values[i]});
    rows.push_back(Value::object(std::move(row)));
  }

  auto types = parquet::infer_column_types(rows, keys, temporal);
  for (const auto& c : cols) {
    const auto& t = types[c.key];
    EXPECT_EQ(t.data_type, c.type) << c.key;
    EXPECT_EQ(t.json_encoded, c.type == ArrowType::Utf8) << c.key;
    if (c.type == ArrowType::Utf8 || c.type == ArrowType::Date32) continue;
    EXPECT_EQ(t.unit, c.unit) << c.key;
    EXPECT_EQ(t.utc, c.utc) << c.key;
    EXPECT_EQ(t.zone, c.zone) << c.key;
    EXPECT_EQ(t.zones_column, c.zones_column) << c.key;
  }

  auto batch = parquet::build_export_batch(rows, keys, types, false, temporal);
  ASSERT_TRUE(batch.ok()) << batch.error();
  std::vector<std::string> names;
  for (const auto& f : batch->fields) names.push_back(f.name);
  // A zones column follows its key's column.
  for (const char* key : {"times", "zones"}) {
    auto at = std::find(names.begin(), names.end(), key);
    ASSERT_NE(at, names.end());
    ASSERT_NE(at + 1, names.end());
    EXPECT_EQ(*(at + 1), std::string(key) + "__zone");
  }

  auto bytes = parquet::write_parquet_bytes(batch.value());
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  auto back = parquet::read_parquet_rows(file("n.parquet", bytes.value()), temporal);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const auto& c : cols) {
      const json::Value* got = back.value()[i].find(c.key);
      Value want = i < c.values.size() ? c.values[i] : Value();
      ASSERT_NE(got, nullptr) << c.key;
      EXPECT_EQ(json::to_json(*got), json::to_json(want)) << c.key << " row " << i;
    }
    // The zones columns are no properties.
    EXPECT_EQ(back.value()[i].find("zones__zone"), nullptr);
  }
}

// A property whose key is what a zones column would be named: the zones
// column takes another name, and both read back.
TEST_F(ExportTemporalColumns, AZonesColumnTakesANameNoPropertyHas) {
  const auto& temporal = parquet_temporal_values();
  std::vector<json::Value> rows;
  for (const char* zone : {"[Europe/Berlin]", "+05:45"}) {
    json::Members row;
    row.push_back({"_id", Value(static_cast<int64_t>(rows.size()))});
    row.push_back({"_labels", Value::array({})});
    row.push_back({"at", datetime((std::string("2016-08-10T12:00") + zone).c_str())});
    row.push_back({"at__zone", Value("mine")});
    rows.push_back(Value::object(std::move(row)));
  }
  std::vector<std::string> keys = {"at", "at__zone"};
  auto batch = parquet::build_export_batch(
      rows, keys, parquet::infer_column_types(rows, keys, temporal), false, temporal);
  ASSERT_TRUE(batch.ok()) << batch.error();
  std::vector<std::string> names;
  for (const auto& f : batch->fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_id", "_labels", "at", "at__zone2", "at__zone"}));
  auto bytes = parquet::write_parquet_bytes(batch.value());
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  auto back = parquet::read_parquet_rows(file("n.parquet", bytes.value()), temporal);
  ASSERT_TRUE(back.ok()) << back.error();
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(json::to_json(back.value()[i]), json::to_json(rows[i]));
}

}  // namespace
}  // namespace dadavid::cypher
