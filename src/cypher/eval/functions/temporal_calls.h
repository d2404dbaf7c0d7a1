// The temporal library as the temporal query functions call it: one
// operation per kind of call, each receiving evaluated and checked
// arguments. temporal_functions.cpp decides names, arities, evaluation
// order and null handling; these compute the values with the temporal
// values' own rules, texts and messages.
//
// Each is one call of the temporal library (cypher/temporal/), so the
// dispatch stays apart from the values' rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cypher/eval/eval_env.h"

namespace dadavid::cypher::fn {

// The constructor of a kind ("date", "time", "localtime", "datetime",
// "localdatetime" or "duration") on a value: a text form or a component
// map; null gives null; any other value fails with the kind's own message.
EvalResult temporal_construct(std::string_view kind, const Value& arg);

// The value of the kind named by the part of `name` before its first "."
// at the query instant (value/query_instant.h, fixed per thread around each
// statement), or at the system clock's time when none is set.
EvalResult temporal_now(std::string_view name);

// X.truncate: `name` is the lowered function name, `value` null when the
// call had one argument, `overrides` absent unless it had a third.
EvalResult temporal_truncate(std::string_view name, const Value& unit, const Value& value,
                             const std::optional<Value>& overrides);

// duration.between, duration.inmonths, duration.indays, duration.inseconds
// of two non-null values, chosen by `name`.
EvalResult temporal_duration_between(const Value& from, const Value& to, std::string_view name);

// The UTC DateTime (zone "Z") `seconds` and `nanos` after the epoch, with
// 0 <= nanos < 2,000,000,000; none when the pair is out of range (a leap
// second elsewhere than at second 59, a date beyond the calendar).
std::optional<EvalResult> temporal_datetime_from_epoch(int64_t seconds, int64_t nanos);

}  // namespace dadavid::cypher::fn
