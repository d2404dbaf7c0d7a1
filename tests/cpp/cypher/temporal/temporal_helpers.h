// Shorthands for the temporal tests: values from JSON and from the
// constructor functions, and their display texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cypher/temporal/temporal_functions.h"
#include "cypher/temporal/temporal_value.h"
#include "json/reader.h"
#include "json/writer.h"

namespace dadavid::cypher::temporal::testing {

inline Value J(std::string_view json) {
  auto v = json::read_json(json);
  EXPECT_TRUE(v.ok()) << json;
  // A failed read is recorded above without ending the test, so a default Value is returned and
  // the caller can carry on.
  return v.ok() ? v.value() : Value();
}

// The value of a call that must succeed.
inline Value ok_value(Result<Value, std::string> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : Value();
}
// The message of a call that must fail.
inline std::string error_of(Result<Value, std::string> r) {
  // The streamed part is evaluated only when the expectation fails, which is exactly when the
  // result holds a value to print.
  EXPECT_FALSE(r.ok()) << json::to_json(r.value());
  return r.ok() ? std::string() : std::move(r).error();
}

inline Value date(std::string_view s) {
  return ok_value(fn_date(Value(s)));
}
inline Value time(std::string_view s) {
  return ok_value(fn_time(Value(s)));
}
inline Value localtime(std::string_view s) {
  return ok_value(fn_localtime(Value(s)));
}
inline Value datetime(std::string_view s) {
  return ok_value(fn_datetime(Value(s)));
}
inline Value localdatetime(std::string_view s) {
  return ok_value(fn_localdatetime(Value(s)));
}
inline Value duration(std::string_view s) {
  return ok_value(fn_duration(Value(s)));
}

// A missing or non-string display text becomes a visible placeholder with the whole map, so a
// comparison fails with a readable message instead of following a null pointer.
inline std::string str(const Value& v) {
  const Value* s = v.find("__str__");
  return s && s->is_string() ? std::string(s->as_string())
                             : "<no __str__: " + json::to_json(v) + ">";
}
inline std::string sort_key(const Value& v) {
  const Value* s = v.find("__sort_key__");
  return s && s->is_string() ? std::string(s->as_string()) : "<no key>";
}
// The field is returned by value, so it outlives the map it came from. An absent key gives the
// string "<absent>", which differs from a field that is present but null.
inline Value field(const Value& v, std::string_view key) {
  const Value* f = v.find(key);
  return f ? *f : Value("<absent>");
}

}  // namespace dadavid::cypher::temporal::testing
