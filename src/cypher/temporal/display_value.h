// A temporal value read back from its display text ("__str__"), so that a
// file can carry the text alone and a load still gets the whole value: the
// text a value's builder gave reads back to that very value.
//
// The query constructors almost do this, but not quite: a date-time text
// with an offset and a bracketed zone name is resolved at its wall clock,
// so the second of two repeated hours (02:30+01:00[Europe/Berlin] when the
// clocks go back) becomes the first; and duration() adds its amounts as
// floats, so a large number of seconds loses nanoseconds. Here the offset
// written is the offset taken whenever the zone has it at that instant,
// and a duration in the builder's own form is read in integers. Other
// texts (those a user writes) are read as the constructors read them.
//
// Not here: the display texts themselves (temporal_value.h).
#pragma once

#include <string_view>

#include "base/result.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/value/row.h"

namespace dadavid::cypher::temporal {

// The value of `kind` that `text` shows, or the constructor's message for a
// text that is none ("cannot parse date: 'x'").
Result<Value, std::string> value_from_display(TemporalKind kind, std::string_view text);

}  // namespace dadavid::cypher::temporal
