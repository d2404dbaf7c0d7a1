// Builders and readers of the Date, Time, LocalTime, DateTime and
// LocalDateTime maps (Durations are in duration_value.cpp).
#include "cypher/temporal/temporal_value.h"

#include "cypher/temporal/map_builder.h"
#include "cypher/temporal/map_fields.h"
#include "cypher/temporal/temporal_text.h"

namespace dadavid::cypher::temporal {

namespace {

// Indexed by the value of TemporalKind, so the order must match the enum. Duration has to stay
// last: is_instant_kind looks at the first five names only.
constexpr std::string_view kKindNames[] = {"Date",     "Time",          "LocalTime",
                                           "DateTime", "LocalDateTime", "Duration"};

// The calendar keys shared by Date and the two date-time kinds.
void add_date_components(MapBuilder& m, const Date& d, int64_t epoch_days) {
  // Integer division finds the quarter: for August, (8 - 1) / 3 * 3 + 1 = 7, so the quarter starts
  // in July.
  int first_month_of_quarter = (d.month - 1) / 3 * 3 + 1;
  int64_t quarter_start = days_from_civil({d.year, first_month_of_quarter, 1});
  int ordinal = day_of_year(d);
  IsoWeek week = iso_week_of(d);
  int weekday = iso_weekday(epoch_days);
  m.add("year", d.year);
  m.add("month", d.month);
  m.add("day", d.day);
  m.add("quarter", (d.month - 1) / 3 + 1);
  m.add("dayOfWeek", weekday);
  m.add("weekDay", weekday);
  // Counted from 1: 15 August lies 45 days after 1 July and is day 46 of its quarter.
  m.add("dayOfQuarter", epoch_days - quarter_start + 1);
  m.add("dayOfYear", ordinal);
  m.add("ordinalDay", ordinal);
  m.add("week", week.week);
  // The ISO week year can differ from the calendar year around New Year: 1 January 2021 lies in
  // week 53 of 2020.
  m.add("weekYear", week.year);
}

// Each fraction key holds the whole fraction in its own unit: 123456789 nanoseconds give 123,
// 123456 and 123456789. A leap second stays at second 59 with a nanosecond of 1000000000 or more,
// the form time_from_fields accepts.
void add_time_components(MapBuilder& m, const TimeOfDay& t) {
  m.add("hour", t.seconds / 3600);
  m.add("minute", (t.seconds % 3600) / 60);
  m.add("second", t.seconds % 60);
  m.add("millisecond", t.nanos / 1'000'000);
  m.add("microsecond", t.nanos / 1'000);
  m.add("nanosecond", t.nanos);
}

void add_offset_components(MapBuilder& m, std::string_view timezone, std::string_view offset_text,
                           int64_t offset) {
  m.add("timezone", timezone);
  m.add("offset", offset_text);
  m.add("offsetMinutes", offset / 60);
  m.add("offsetSeconds", offset);
}

void add_markers(MapBuilder& m, std::string_view kind, std::string_view display,
                 std::string_view sort_key) {
  m.add("__type__", Value(kind));
  m.add("__str__", Value(display));
  m.add("__sort_key__", Value(sort_key));
}

// Drops a bracketed zone name, so that "+02:00[Europe/Berlin]" leaves "+02:00" for parse_offset.
std::string_view before_bracket(std::string_view text) {
  size_t b = text.find('[');
  return b == std::string_view::npos ? text : text.substr(0, b);
}

Result<Value, std::string> build_datetime(const DateTime& wall, const ResolvedZone* zone) {
  // The instant: the wall clock moved back by the offset.
  int64_t wall_days = days_from_civil(wall.date);
  i128 total = static_cast<i128>(wall_days) * kSecondsPerDay + wall.time.seconds;
  if (zone != nullptr) total -= zone->offset;
  // Flooring keeps the time of day non-negative before 1970 and when the offset crosses midnight:
  // 00:30 at +01:00 becomes 23:30 of the day before.
  i128 instant_days = floor_div(total, kSecondsPerDay);
  // The shifted instant is checked, since the offset can push a wall clock near the ends out of
  // range.
  if (!epoch_day_supported(instant_days)) return err(datetime_overflow_message());
  TimeOfDay instant_time{static_cast<int64_t>(total - instant_days * kSecondsPerDay),
                         wall.time.nanos};
  // The nanoseconds of a leap second exceed one second, so in this total 23:59:60 coincides with
  // the second that follows.
  i128 total_nanos = total * kNanosPerSecond + wall.time.nanos;

  MapBuilder m;
  add_date_components(m, wall.date, wall_days);
  add_time_components(m, wall.time);
  m.add("epochSeconds", static_cast<int64_t>(total_nanos / kNanosPerSecond));
  m.add("epochMillis", static_cast<int64_t>(total_nanos / 1'000'000));

  std::string display;
  display.reserve(48);
  append_date_text(display, wall.date.year, wall.date.month, wall.date.day);
  display.push_back('T');
  append_time_of_day_text(display, wall.time);
  if (zone != nullptr) {
    // "timezone" holds the zone's name when there is one and the offset text otherwise, while
    // "offset" is the offset text in both cases.
    add_offset_components(m, zone->name ? *zone->name : std::string_view(zone->offset_text),
                          zone->offset_text, zone->offset);
    display += zone->offset_text;
    if (zone->name) {
      display.push_back('[');
      display += *zone->name;
      display.push_back(']');
    }
  }
  // Components and display show the wall clock, but the key is made from the instant, so
  // 12:00+01:00 and 11:00Z of one day share a key.
  Date instant_date = civil_from_days(static_cast<int64_t>(instant_days));
  std::string key;
  key.reserve(32);
  append_sort_key_datetime(key, instant_date.year, instant_date.month, instant_date.day,
                           instant_time);
  if (zone == nullptr) {
    add_markers(m, "LocalDateTime", display, key);
    // The local and zoned forms add different keys, so each needs its own order; with a shared
    // one, the other form would be sorted on every call.
    static const KeyOrder local_order(m);
    return m.finish(local_order);
  }
  add_markers(m, "DateTime", display, key);
  static const KeyOrder zoned_order(m);
  return m.finish(zoned_order);
}

}  // namespace

std::string_view kind_name(TemporalKind kind) {
  return kKindNames[static_cast<int>(kind)];
}

// None when the value has no text under "__type__" or the text is not one of the six names.
std::optional<TemporalKind> temporal_kind_of(const Value& v) {
  auto type = text_field(v, "__type__");
  if (!type) return std::nullopt;
  for (int i = 0; i < 6; ++i)
    if (*type == kKindNames[i]) return static_cast<TemporalKind>(i);
  return std::nullopt;
}

bool is_instant_kind(std::string_view type) {
  for (int i = 0; i < 5; ++i)
    if (type == kKindNames[i]) return true;
  return false;
}

bool is_date_bearing(TemporalKind kind) {
  return kind == TemporalKind::Date || kind == TemporalKind::DateTime ||
         kind == TemporalKind::LocalDateTime;
}

std::string datetime_overflow_message() {
  return "ArithmeticError: date-time arithmetic overflow: the instant lies outside the "
         "supported years";
}

std::string date_overflow_message() {
  return "ArithmeticError: date arithmetic overflow: the day lies outside the supported years";
}

Value temporal_map(std::string_view kind, Value components, std::string_view display,
                   std::string_view sort_key) {
  // Anything that is not a map is replaced by an empty one, so the result has the three markers in
  // any case.
  if (!components.is_object()) components = Value::empty_object();
  components.set("__type__", Value(kind));
  components.set("__str__", Value(display));
  components.set("__sort_key__", Value(sort_key));
  return components;
}

Value make_date_value(const Date& date) {
  int64_t days = days_from_civil(date);
  MapBuilder m;
  add_date_components(m, date, days);
  m.add("epochDays", days);
  std::string display;
  append_date_text(display, date.year, date.month, date.day);
  std::string key;
  append_sort_key_date(key, date.year, date.month, date.day);
  add_markers(m, "Date", display, key);
  static const KeyOrder order(m);
  return m.finish(order);
}

Value make_time_value(const TimeOfDay& time, std::optional<std::string_view> zone_text,
                      TemporalKind kind) {
  MapBuilder m;
  add_time_components(m, time);
  std::string display;
  append_time_of_day_text(display, time);
  i128 n = time.total_nanos();
  if (kind == TemporalKind::Time) {
    std::string_view zone = zone_text.value_or("Z");
    std::string offset_text;
    // A zone text that cannot be read as an offset is kept as it stands and appears unchanged in
    // the display and in both zone keys.
    if (auto off = parse_offset(before_bracket(zone)))
      offset_text = format_offset(*off);
    else
      offset_text = std::string(zone);
    // Taken from the normalised text, so "offsetSeconds" agrees with the "offset" shown.
    int64_t offset = offset_seconds_of(offset_text);
    add_offset_components(m, offset_text, offset_text, offset);
    display += offset_text;
    // The time of day in UTC, so that 12:00+01:00 and 11:00Z are one key.
    n = floor_mod(n - static_cast<i128>(offset) * kNanosPerSecond, kNanosPerDay);
  }
  std::string key;
  // Padding to 20 digits makes byte order equal numeric order. A LocalTime uses its own
  // nanoseconds of the day, with no shift.
  append_padded(key, static_cast<uint64_t>(n), 20);
  add_markers(m, kind_name(kind), display, key);
  if (kind == TemporalKind::Time) {
    static const KeyOrder zoned_order(m);
    return m.finish(zoned_order);
  }
  static const KeyOrder local_order(m);
  return m.finish(local_order);
}

Result<Value, std::string> make_datetime_value(const DateTime& wall,
                                               std::optional<std::string_view> zone_text,
                                               TemporalKind kind) {
  // The zone text is ignored for other kinds, and the result is a LocalDateTime.
  if (kind != TemporalKind::DateTime) return build_datetime(wall, nullptr);
  ResolvedZone zone = resolve_time_zone(wall, zone_text.value_or("Z"));
  return build_datetime(wall, &zone);
}

// For callers that already hold a resolved zone: its offset is used as given and not looked up
// again from the wall clock.
Result<Value, std::string> make_datetime_value_resolved(const DateTime& wall,
                                                        const ResolvedZone& zone) {
  return build_datetime(wall, &zone);
}

Result<Date, std::string> date_from_fields(const Value& map) {
  // Absent or non-integer entries read as 0. That stands for year 0, but a month or day of 0 is no
  // valid date and leads to the error.
  int64_t y = int_field_or_zero(map, "year");
  int64_t m = int_field_or_zero(map, "month");
  int64_t d = int_field_or_zero(map, "day");
  if (!is_valid_date(y, m, d))
    return err("invalid date fields: " + std::to_string(y) + "-" + std::to_string(m) + "-" +
               std::to_string(d));
  // The casts to int lose nothing, because the check above has bounded month and day.
  return Date{y, static_cast<int>(m), static_cast<int>(d)};
}

TimeOfDay time_from_fields(const Value& map) {
  int64_t h = int_field_or_zero(map, "hour");
  int64_t m = int_field_or_zero(map, "minute");
  int64_t s = int_field_or_zero(map, "second");
  i128 f = int_field_or_zero(map, "nanosecond");
  // In a temporal value "nanosecond" already includes the milliseconds and microseconds, so adding
  // them would count them again. In a plain component map they are separate amounts: millisecond
  // 250 and microsecond 5 make 250005000. The sum is 128-bit because the entries can be any 64-bit
  // numbers.
  if (!has_field(map, "__type__"))
    f += static_cast<i128>(int_field_or_zero(map, "millisecond")) * 1'000'000 +
         static_cast<i128>(int_field_or_zero(map, "microsecond")) * 1'000;
  // A fraction of one second or more is accepted at second 59 only, as a leap second, and must
  // stay below two seconds.
  bool valid = h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && f >= 0 &&
               (f < kNanosPerSecond || (s == 59 && f < 2 * kNanosPerSecond));
  // Fields out of range give the default time of day and no error, so callers cannot tell them
  // from that time.
  if (!valid) return {};
  return {h * 3600 + m * 60 + s, static_cast<int64_t>(f)};
}

Result<DateTime, std::string> datetime_from_fields(const Value& map) {
  // Only the date can fail; its error is returned before the time fields are read.
  Date date = DADAVID_TRY(date_from_fields(map));
  return DateTime{date, time_from_fields(map)};
}

}  // namespace dadavid::cypher::temporal
