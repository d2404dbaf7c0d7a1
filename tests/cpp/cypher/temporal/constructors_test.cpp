// date(), time(), localtime(), datetime() and localdatetime() with an
// argument.
#include "cypher/temporal/constructors.h"

#include <gtest/gtest.h>

#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using namespace testing;

TEST(Constructors, ArgumentKinds) {
  using Fn = Result<Value, std::string> (*)(const Value&);
  // Plain function pointers let one loop hold all five constructors to the same contract; the name
  // is needed because each error message starts with it.
  const struct {
    Fn fn;
    const char* name;
  } fns[] = {{fn_date, "date"},
             {fn_time, "time"},
             {fn_localtime, "localtime"},
             {fn_datetime, "datetime"},
             {fn_localdatetime, "localdatetime"}};
  for (const auto& f : fns) {
    // Null gives a successful null result, not an error, and this is checked before the argument's
    // kind is.
    EXPECT_TRUE(f.fn(Value()).value().is_null()) << f.name;
    for (const char* arg : {"42", "true", "[1,2]", "1.5"})
      EXPECT_EQ(error_of(f.fn(J(arg))),
                std::string(f.name) + "() argument must be a string or map, got " + arg);
  }
}

TEST(Constructors, FromTexts) {
  // The local constructors drop an offset or zone without shifting the clock. datetime() fills in
  // midnight and UTC when the text has neither. Years of more than four digits are shown with a
  // sign. Far outside the ordinary range the display also changes form: seconds are always written
  // and a fraction takes nine digits, as 1234567 shows beside 12345.
  const struct {
    Value value;
    const char* display;
  } cases[] = {
      {time("10:30+01:00"), "10:30+01:00"},
      {localtime("10:30+01:00"), "10:30"},
      {datetime("2015-07-21T10:30:00[Europe/Paris]"), "2015-07-21T10:30+02:00[Europe/Paris]"},
      {localdatetime("2015-07-21T10:30:00[Europe/Paris]"), "2015-07-21T10:30"},
      {datetime("2015-07-21"), "2015-07-21T00:00Z"},
      {datetime("2024-03-31T02:30[Europe/Berlin]"), "2024-03-31T02:30Z[Europe/Berlin]"},
      {date("+999999-01-01"), "+999999-01-01"},
      {localdatetime("-2000000-02-29T10:00:00.5"), "-2000000-02-29T10:00:00.500000000"},
      {localdatetime("+12345-01-05"), "+12345-01-05T00:00"},
      {localdatetime("1234567-01-05"), "+1234567-01-05T00:00:00"},
      {date("10000-01-01"), "+10000-01-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(c.value), c.display);

  // time() splits off the offset before parsing, so its message quotes '25:00'; localtime() quotes
  // the whole text.
  EXPECT_EQ(error_of(fn_time(Value("25:00+01:00"))), "cannot parse time: '25:00'");
  EXPECT_EQ(error_of(fn_localtime(Value("25:00+01:00"))), "cannot parse time: '25:00+01:00'");
  EXPECT_EQ(error_of(fn_date(Value("2015-02-30"))), "cannot parse date: '2015-02-30'");
  EXPECT_EQ(error_of(fn_localdatetime(Value("2015-02-30T10:00"))),
            "cannot parse datetime: '2015-02-30T10:00'");
  // The extended years are for date() and localdatetime() only; datetime() rejects the same text
  // that date() accepts above.
  EXPECT_EQ(error_of(fn_datetime(Value("+999999-01-01"))),
            "cannot parse datetime: '+999999-01-01'");
}

TEST(Constructors, ExtendedValuesKeepPlainCalendarKeys) {
  Value d = date("+999999-01-05");
  // Comparing the whole JSON text makes a missing, extra or changed key fail, not just a wrong
  // value.
  EXPECT_EQ(json::to_json(d),
            R"({"__sort_key__":"~0000000000000999999-01-05","__str__":"+999999-01-05",)"
            R"("__type__":"Date","day":5,"dayOfQuarter":5,"dayOfWeek":2,"dayOfYear":5,)"
            R"("epochDays":364522611,"month":1,"ordinalDay":5,"quarter":1,"week":1,)"
            R"("weekDay":2,"weekYear":999999,"year":999999})");
  // Ordered with the ordinary dates of the same kind.
  EXPECT_LT(sort_key(date("+262142-12-31")), sort_key(d));
  // Both years are negative, so the one with the larger magnitude has to sort first.
  EXPECT_LT(sort_key(date("-2000000-01-01")), sort_key(date("-262143-01-01")));
  Value ldt = localdatetime("-2000000-02-29T10:00:00.5");
  // The half second is still readable as a component, but a date-time this far out has no
  // epochSeconds key.
  EXPECT_EQ(field(ldt, "nanosecond"), Value(500000000));
  EXPECT_EQ(field(ldt, "epochSeconds"), Value("<absent>"));
}

TEST(Constructors, FromTemporalValuesAndMaps) {
  Value dt = datetime("2015-07-21T10:30:00+02:00");
  EXPECT_EQ(str(ok_value(fn_date(datetime("2015-07-21T10:30:00Z")))), "2015-07-21");
  EXPECT_EQ(str(ok_value(fn_datetime(date("2015-07-21")))), "2015-07-21T00:00Z");
  // A time has no date parts; they read as 0, and the date check then rejects 0-0-0. The opposite
  // direction works, since a date without a time means midnight.
  EXPECT_EQ(error_of(fn_datetime(time("10:00"))), "invalid date fields: 0-0-0");
  EXPECT_EQ(str(ok_value(fn_time(dt))), "10:30+02:00");
  EXPECT_EQ(str(ok_value(fn_localtime(dt))), "10:30");
  EXPECT_EQ(str(ok_value(fn_localdatetime(dt))), "2015-07-21T10:30");
  EXPECT_EQ(str(ok_value(fn_datetime(dt))), "2015-07-21T10:30+02:00");
  EXPECT_EQ(str(ok_value(fn_date(J(R"({"year":2015,"week":30})")))), "2015-07-20");
  // The zone text is normalized: "+0100" in the map is shown as "+01:00".
  EXPECT_EQ(str(ok_value(fn_time(J(R"({"hour":10,"timezone":"+0100"})")))), "10:00+01:00");
  // The zone in the map is discarded and the hour stays 10, with no conversion to UTC.
  EXPECT_EQ(str(ok_value(fn_localtime(J(R"({"hour":10,"timezone":"+01:00"})")))), "10:00");
  EXPECT_EQ(str(ok_value(fn_localdatetime(J(R"({"year":2015,"hour":1,"timezone":"+01:00"})")))),
            "2015-01-01T01:00");
  Value paris = ok_value(fn_datetime(Value::object(
      {{"datetime", datetime("2015-07-21T10:00Z")}, {"timezone", Value("Europe/Paris")}})));
  EXPECT_EQ(str(paris), "2015-07-21T12:00+02:00[Europe/Paris]");
  // Sort keys follow the instant, not the wall clock or the zone: 12:00+02:00 and 10:00Z must be
  // equal in order.
  EXPECT_EQ(sort_key(paris), sort_key(datetime("2015-07-21T10:00Z")));
}

}  // namespace
}  // namespace dadavid::cypher::temporal
