// Offset texts, the compiled-in zone table and zone resolution.
#include "cypher/temporal/zones.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "cypher/temporal/zone_table.h"

namespace dadavid::cypher::temporal {
namespace {

// Whole minutes suffice for the cases below; 02:30 becomes second 9000 of the day.
DateTime wall(int64_t y, int m, int d, int hh, int mm) {
  return {{y, m, d}, {hh * 3600 + mm * 60, 0}};
}

TEST(ParseOffset, Forms) {
  // No value means the text is not an offset, which differs from a real offset of 0. Single digits
  // are allowed around a colon (5 * 3600 + 3 * 60 = 18180), but without one the digits must number
  // two or four. Sizes are not limited to real zones: +99:99 is 356400 + 5940 = 362340. Anything
  // after a third part is ignored.
  const struct {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"Z", 0},
      {"+05:30", 19800},
      {"-0530", -19800},
      {"+05", 18000},
      {"+5:3", 18180},
      {"+05:30:15", 19815},
      {"+05:", std::nullopt},
      {"05:30", std::nullopt},
      {"+053", std::nullopt},
      {"z", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+99:99", 362340},
      {"-00:00", 0},
      {"+05:30:15:99", 19815},
      {"+0a", std::nullopt},
      {"+05:3x", std::nullopt},
      {"+\xC3\xA9\xC3\xA9", std::nullopt},
      // Hours beyond the 64-bit seconds are no offset rather than a wrap.
      {"+9999999999999999999:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_offset(c.text), c.seconds) << c.text;
}

TEST(FormatOffset, Forms) {
  // Seconds appear only when they are not zero: 561 is 9 * 60 + 21, shown as +00:09:21. Hours have
  // at least two digits and grow as needed.
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "Z"},           {19800, "+05:30"},   {-3600, "-01:00"},
               {561, "+00:09:21"}, {360000, "+100:00"}, {-19815, "-05:30:15"}};
  for (const auto& c : cases) EXPECT_EQ(format_offset(c.seconds), c.text) << c.seconds;
  // The magnitude of INT64_MIN does not fit in int64_t, so negating it directly would overflow.
  // The remainder after the hours is 1808 seconds, or 30:08.
  EXPECT_EQ(format_offset(INT64_MIN), "-2562047788015215:30:08");
}

TEST(OffsetSecondsOf, ReadsBeforeTheBracket) {
  EXPECT_EQ(offset_seconds_of("+01:00[Europe/Paris]"), 3600);
  // A bare name holds no offset to read and gives 0, so this result alone cannot tell it from UTC.
  EXPECT_EQ(offset_seconds_of("Europe/Paris"), 0);
  EXPECT_EQ(offset_seconds_of("Z[UTC]"), 0);
}

TEST(ZoneTable, HoldsEveryZoneAndLinkOfThePinnedRelease) {
  EXPECT_EQ(tzdata_version(), "2025b");
  // 447 zones and 151 links of tzdata 2025b (America/Coyhaique is new).
  EXPECT_EQ(zone_name_count(), 598u);
  for (const char* name : {"US/Eastern", "PRC", "Zulu", "GMT+0", "Etc/GMT+5", "UTC",
                           "America/Coyhaique", "Europe/Kyiv", "Factory"})
    EXPECT_TRUE(find_zone(name).has_value()) << name;
  // Names are kept in byte order, once each, and a link finds its target.
  for (size_t i = 1; i < zone_name_count(); ++i) EXPECT_LT(zone_name_at(i - 1), zone_name_at(i));
  // Both names must lead to the same zone entry, so a link follows its target's rules.
  EXPECT_EQ(find_zone("US/Eastern")->zone, find_zone("America/New_York")->zone);
  // Lookup is exact: a different case, a trailing space or an empty name finds nothing.
  EXPECT_FALSE(find_zone("europe/berlin"));
  EXPECT_FALSE(find_zone("Europe/Berlin "));
  EXPECT_FALSE(find_zone(""));
}

TEST(ResolveTimeZone, WallClocks) {
  // The name column is empty when the text names no zone in the table, and the offset then comes
  // from the text, or is 0 if it has none. Berlin jumps from 02:00 to 03:00 on March 31, 2024, so
  // the rows at 01:59, 02:30 and 03:00 test before, inside and after the gap. Sydney has its
  // larger offset in January because its summer falls there.
  const struct {
    DateTime wall;
    const char* zone;
    const char* offset_text;
    int64_t offset;
    std::optional<std::string> name;
  } cases[] = {
      {wall(2024, 7, 1, 12, 0), "Europe/Berlin", "+02:00", 7200, "Europe/Berlin"},
      {wall(2024, 1, 15, 12, 0), "Europe/Berlin", "+01:00", 3600, "Europe/Berlin"},
      // The hour skipped in spring resolves to offset 0, keeping the name.
      {wall(2024, 3, 31, 2, 30), "Europe/Berlin", "Z", 0, "Europe/Berlin"},
      {wall(2024, 3, 31, 1, 59), "Europe/Berlin", "+01:00", 3600, "Europe/Berlin"},
      {wall(2024, 3, 31, 3, 0), "Europe/Berlin", "+02:00", 7200, "Europe/Berlin"},
      // The hour repeated in autumn takes the offset before the change.
      {wall(2024, 10, 27, 2, 30), "Europe/Berlin", "+02:00", 7200, "Europe/Berlin"},
      {wall(2024, 10, 27, 3, 0), "Europe/Berlin", "+01:00", 3600, "Europe/Berlin"},
      {wall(2024, 7, 1, 12, 0), "europe/berlin", "Z", 0, std::nullopt},
      {wall(1880, 1, 1, 0, 0), "Europe/Paris", "+00:09:21", 561, "Europe/Paris"},
      // Daylight saving goes on past 2037 (the rule, not only the listed
      // transitions) and stops after 2099.
      {wall(2050, 7, 1, 12, 0), "America/New_York", "-04:00", -14400, "America/New_York"},
      {wall(2099, 7, 1, 12, 0), "America/New_York", "-04:00", -14400, "America/New_York"},
      {wall(2150, 7, 1, 12, 0), "America/New_York", "-05:00", -18000, "America/New_York"},
      {wall(2150, 1, 1, 12, 0), "US/Eastern", "-05:00", -18000, "US/Eastern"},
      {wall(2024, 7, 1, 12, 0), "Australia/Sydney", "+10:00", 36000, "Australia/Sydney"},
      {wall(2024, 1, 1, 12, 0), "Australia/Sydney", "+11:00", 39600, "Australia/Sydney"},
      {wall(2024, 7, 1, 12, 0), "Asia/Kolkata", "+05:30", 19800, "Asia/Kolkata"},
      {wall(2024, 7, 1, 12, 0), "", "Z", 0, std::nullopt},
      {wall(2024, 7, 1, 12, 0), "UTC", "Z", 0, "UTC"},
      {wall(2024, 7, 1, 12, 0), "Etc/GMT+5", "-05:00", -18000, "Etc/GMT+5"},
      // An offset before a known bracketed name is ignored; before an
      // unknown one it is the offset.
      {wall(2024, 7, 1, 12, 0), "+05:00[Europe/Paris]", "+02:00", 7200, "Europe/Paris"},
      {wall(2024, 7, 1, 12, 0), "+02:00[Mars/Base]", "+02:00", 7200, std::nullopt},
      {wall(2024, 7, 1, 12, 0), "+0530", "+05:30", 19800, std::nullopt},
      {wall(2024, 7, 1, 12, 0), "Mars/Base", "Z", 0, std::nullopt},
      {wall(2024, 7, 1, 12, 0), "Z", "Z", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    ResolvedZone r = resolve_time_zone(c.wall, c.zone);
    EXPECT_EQ(r.offset_text, c.offset_text) << c.zone;
    EXPECT_EQ(r.offset, c.offset) << c.zone;
    // An absent name must stay absent and not turn into an empty string, so the optional is
    // rebuilt before it is compared.
    EXPECT_EQ(r.name ? std::optional<std::string>(std::string(*r.name)) : std::nullopt, c.name)
        << c.zone;
  }
}

TEST(ResolveTimeZone, AtAnInstantIsNeverAmbiguous) {
  // 2024-10-27 00:30 and 01:30 UTC are both 02:30 on Berlin's wall clock.
  int64_t midnight = days_from_civil({2024, 10, 27}) * 86'400;
  // Berlin changes at 01:00 UTC. Half an hour earlier +02:00 still holds, half an hour later
  // +01:00 does, and each offset leads to 02:30. Starting from the instant gives both answers,
  // while the wall clock gives only the first.
  EXPECT_EQ(resolve_time_zone_at_instant(midnight + 1800, "Europe/Berlin").offset, 7200);
  EXPECT_EQ(resolve_time_zone_at_instant(midnight + 5400, "Europe/Berlin").offset, 3600);
  EXPECT_EQ(resolve_time_zone_at_instant(0, "+03:00").offset, 10800);
}

TEST(KnownZoneText, OffsetsAndNamesOfTheDatabaseOnly) {
  // A zone is accepted as an offset, a name, a bracketed name, or an offset followed by a
  // bracketed name.
  for (const char* text : {"Z", "+05:30", "-0530", "+05", "Europe/Paris", "UTC", "[Europe/Paris]",
                           "+01:00[Europe/Paris]", "Z[UTC]"})
    EXPECT_TRUE(is_known_zone_text(text)) << text;
  // This check is stricter than resolve_time_zone, which takes the offset of "+02:00[Mars/Base]"
  // and treats an empty text as UTC. Here both parts must be valid, so a known name does not
  // rescue "+abc", nor a good offset an unknown name.
  for (const char* text : {"Mars/Base", "europe/berlin", "+02:00[Mars/Base]", "[Mars/Base]", "",
                           "z", "+05:", "+abc[Europe/Paris]", "+05:30[", "Europe/Paris]"})
    EXPECT_FALSE(is_known_zone_text(text)) << text;
}

}  // namespace
}  // namespace dadavid::cypher::temporal
