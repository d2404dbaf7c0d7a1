// The query engine's temporal values of Parquet cells, for COPY: a date as
// date(), a timestamp adjusted to UTC as datetime() gives the instant (at
// the zone the writer named, when the engine knows it, else at "Z"), one
// without zone as localdatetime(), a time as time() at "Z" or localtime(),
// a duration as duration(). A value outside the engine's years fails.
#pragma once

#include "io/parquet/cell_value.h"

namespace dadavid::cypher {

const parquet::TemporalValues& parquet_temporal_values();

}  // namespace dadavid::cypher
