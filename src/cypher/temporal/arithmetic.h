// The arithmetic operators on temporal operands: durations scaled by a
// number, durations added and subtracted, durations added to and taken from
// dates, times and date-times (on the wall clock: months first, then days,
// then the exact seconds), and the whole days between two date-bearing
// values. Every result is built by the builders of temporal_value.h.
//
// `temporal_arith` is the entry for the evaluator's arithmetic: it knows
// which operand pairs are temporal and in which order they are tried; for
// any other pair (or a date-bearing operand whose date fields are invalid)
// the evaluator goes on with its own cases and its type error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "cypher/temporal/civil.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

// The operator table, in this order:
//   Duration * number, number * Duration, Duration / number,
//   Duration + Duration, Duration - Duration, date-bearing - date-bearing,
//   instant - Duration, instant + Duration, Duration + instant.
// None when the pair is not one of these; else the result or the overflow
// error. `op` is one of '+', '-', '*', '/' (others give none).
std::optional<Result<Value, std::string>> temporal_arith(char op, const Value& left,
                                                         const Value& right);

// The duration times `factor`; the month and day fractions cascade down
// (a month being 30.436875 days); saturates instead of failing, so
// dividing by 0 gives the largest amounts.
Value scale_duration(const Value& duration, double factor);
// Field by field, `op` '+' or '-'; the overflow error when a field leaves
// 64 bits.
Result<Value, std::string> add_durations(char op, const Value& left, const Value& right);
// Whole days from `right`'s date to `left`'s; times and zones play no part.
Result<Value, std::string> days_between_dates(const Value& left, const Value& right);
// The instant moved by the duration (sign +1 or -1), as a value of its own
// kind; the zone is resolved again at the new wall clock.
Result<Value, std::string> shift_by_duration(const Value& instant, const Value& duration, int sign);
// The date moved by whole months (the day clamped to the new month), then
// by days; the overflow error when either leaves the supported years.
Result<Date, std::string> add_months_days(const Date& date, i128 months, i128 days);

// "ArithmeticError: integer overflow in 9223372036854775807 + 1", the error
// of plain integer arithmetic that leaves 64 bits.
std::string integer_overflow_message(int64_t a, char op, int64_t b);

}  // namespace dadavid::cypher::temporal
