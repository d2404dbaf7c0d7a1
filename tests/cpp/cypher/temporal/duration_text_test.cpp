// duration() from texts and maps.
#include "cypher/temporal/duration_text.h"

#include <gtest/gtest.h>

#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using namespace testing;

// (months, days, seconds, nanosecondsOfSecond) of a Duration value.
std::string fields(const Value& d) {
  DurationFields f = duration_from_value(d);
  return std::to_string(f.months) + "," + std::to_string(f.days) + "," + std::to_string(f.seconds) +
         "," + std::to_string(f.nanos);
}

std::string of(Result<Value, std::string> r) {
  return r.ok() ? fields(r.value()) : r.error();
}

TEST(DurationText, Forms) {
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"P1Y2M3DT4H5M6.5S", "14,3,14706,500000000"},
      {"P2W", "0,14,0,0"},
      {"PT90M", "0,0,5400,0"},
      {"P1.5M", "1,15,18873,0"},
      {"P0.5D", "0,0,43200,0"},
      {"PT-1.5H", "0,0,-5400,0"},
      {"PT-1.5S", "0,0,-2,500000000"},
      {"-P1D", "invalid duration string: '-P1D'"},
      {"p1d", "invalid duration string: 'p1d'"},
      {" P1D ", "0,1,0,0"},
      {"", "invalid duration string: ''"},
      {"P", "0,0,0,0"},
      {"PT", "0,0,0,0"},
      {"P1dT2h", "0,0,0,0"},
      {"P1.2.3D", "0,0,0,0"},
      {"P1-2D", "0,0,0,0"},
      {"P5", "invalid duration date segment: '5'"},
      {"P1Y 2M", "14,0,0,0"},
      {"PT0.9999999996S", "0,0,1,0"},
      {"P0001-02-03T04:05:06.5", "14,3,14706,500000000"},
      {"P0001-02-03", "14,3,0,0"},
      {"PT10:30", "invalid duration time segment: '10:30'"},
      {"P1DT1:00:00", "invalid duration date segment: '1D'"},
      {"P1-2-3-4", "invalid duration field: '3-4'"},
      {"PT1:2:x", "invalid duration seconds field: 'x'"},
      {"PTx:2:3", "invalid duration field: 'x'"},
      {"P1-+2-3T-1:-30:+1.25", "14,3,-5399,250000000"},
      {"P-1-2-3", "invalid duration field: ''"},
  };
  for (const auto& c : cases) EXPECT_EQ(of(fn_duration(Value(c.text))), c.result) << c.text;
  EXPECT_EQ(str(duration("PT90M")), "PT1H30M");
}

TEST(DurationText, AlternativeFormOverflowIsAnErrorNotAWrap) {
  for (const char* text :
       {"P9223372036854775807-0-0", "PT9223372036854775807:0:0", "PT1:9223372036854775807:0"}) {
    std::string e = error_of(fn_duration(Value(text)));
    EXPECT_NE(e.find("overflow"), std::string::npos) << text << ": " << e;
  }
}

TEST(DurationMap, Amounts) {
  const struct {
    const char* map;
    const char* result;
  } cases[] = {
      {R"({"days":1.5})", "0,1,43200,0"},
      {R"({"hours":1,"minutes":30})", "0,0,5400,0"},
      {R"({"seconds":-1.5})", "0,0,-2,500000000"},
      {R"({"days":"2"})", "0,0,0,0"},
      {R"({})", "0,0,0,0"},
      {R"({"years":1,"months":1.5,"weeks":1})", "13,22,18873,0"},
      {R"({"milliseconds":1.5,"microseconds":2,"nanoseconds":3})", "0,0,0,1502003"},
      // Beyond 292 years of seconds the amount is kept, not cut at the
      // 64-bit nanosecond limit.
      {R"({"hours":3000000})", "0,0,10800000000,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(of(fn_duration(J(c.map))), c.result) << c.map;
}

// A Duration holds one amount under several derived keys (PT1H has hours 1,
// minutes 60 and seconds 3600); read as a map of amounts those would add up.
// Passed to duration() it is the same duration again.
TEST(DurationMap, DurationValueGivesTheSameDuration) {
  for (const char* text : {"PT1H", "P1D", "P1Y2M3DT4H5M6.5S", "PT-1.5S", "P1.5M", "P2W", "P"}) {
    Value d = duration(text);
    Value again = ok_value(fn_duration(d));
    EXPECT_EQ(fields(again), fields(d)) << text;
    EXPECT_EQ(str(again), str(d)) << text;
    EXPECT_TRUE(again == d) << text;
  }
  // Its components decide, not the derived keys a map may carry beside them.
  EXPECT_EQ(of(fn_duration(J(R"({"__type__":"Duration","days":2,"hours":5})"))), "0,2,0,0");
  // A map merely shaped like one is still a map of amounts.
  EXPECT_EQ(of(fn_duration(J(R"({"__type__":"duration","hours":5})"))), "0,0,18000,0");
}

TEST(DurationText, ArgumentKinds) {
  EXPECT_TRUE(fn_duration(Value()).value().is_null());
  EXPECT_EQ(error_of(fn_duration(Value(5))), "duration() argument must be a string or map, got 5");
}

}  // namespace
}  // namespace dadavid::cypher::temporal
