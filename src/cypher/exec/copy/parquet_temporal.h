// The query engine's temporal values as files carry them, for COPY and
// EXPORT (io/parquet/temporal_values.h). Loading: a date as date(), a
// timestamp adjusted to UTC as datetime() gives the instant (at the zone
// named, when the engine knows it, else at "Z"), one without zone as
// localdatetime(), a time as time() or localtime(), a duration as
// duration(), a display text as the value it shows (temporal/display_value.h);
// a value outside the engine's years fails. Exporting: the cell of each
// value that a typed column can hold.
#pragma once

#include "io/parquet/temporal_values.h"

namespace dadavid::cypher {

const parquet::TemporalValues& parquet_temporal_values();

}  // namespace dadavid::cypher
