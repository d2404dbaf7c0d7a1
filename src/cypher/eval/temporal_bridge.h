// The temporal operations that arithmetic hands its temporal operand pairs
// to. Arithmetic (arith.h) decides which pairs are temporal; these compute
// the result with the temporal values' own rules and builders.
//
// This build has no temporal value library linked in yet: every operation
// answers with the message kTemporalUnavailable, so a query that mixes
// temporal values into arithmetic fails clearly instead of computing a
// wrong value. Connecting the temporal library replaces the bodies of
// temporal_bridge.cpp and nothing else.
#pragma once

#include <optional>

#include "cypher/eval/eval_env.h"

namespace dadavid::cypher {

// A Duration scaled by a factor (for '/' the caller passes 1 / divisor).
EvalResult scale_duration_value(const Value& duration, double factor);
// Duration + Duration or Duration - Duration (`op` '+' or '-').
EvalResult add_duration_values(char op, const Value& left, const Value& right);
// Date-bearing minus date-bearing: the whole days between them. None when a
// date cannot be read from either value (the pair is then no temporal pair).
std::optional<EvalResult> days_between_values(const Value& left, const Value& right);
// An instant moved by a Duration with `sign` +1 or -1. None when the
// instant's fields cannot be read.
std::optional<EvalResult> shift_instant_value(const Value& instant, const Value& duration,
                                              int sign);

}  // namespace dadavid::cypher
