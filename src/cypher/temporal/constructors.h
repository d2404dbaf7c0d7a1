// The query functions date(), time(), localtime(), datetime() and
// localdatetime() with one argument: null gives null, a text is parsed, a
// map is read as components (a temporal value among them), anything else is
// "<name>() argument must be a string or map, got " and the argument's
// compact JSON text. Without arguments these functions are the clock
// (clock.h).
//
// date() and localdatetime() also accept texts of years beyond the calendar
// range (+999999-01-01); they give "extended" values with plain calendar
// keys, built here.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

Result<Value, std::string> fn_date(const Value& arg);
Result<Value, std::string> fn_time(const Value& arg);
Result<Value, std::string> fn_localtime(const Value& arg);
Result<Value, std::string> fn_datetime(const Value& arg);
Result<Value, std::string> fn_localdatetime(const Value& arg);

// Fails with "InvalidArgumentValue: unknown time zone '<zone>'" for a zone
// text that names no zone of the database and is no offset.
Result<void, std::string> check_zone_text(const std::optional<std::string>& zone);

// Compact JSON text of a value, as argument messages quote it.
std::string compact_json_text(const Value& v);

}  // namespace dadavid::cypher::temporal
