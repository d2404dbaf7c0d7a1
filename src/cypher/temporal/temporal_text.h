// Display texts and sort-key texts of temporal values.
//
// Display texts: dates as 2024-07-01 (years outside 0..9999 with a sign and
// at least four digits: +10000-01-01, -0044-03-15), times of day as 09:05,
// 09:05:30 or 09:05:30.25 (the fraction stripped of trailing zeros, a leap
// second shown as second 60).
//
// Sort keys are compared byte by byte, so their year must order like the
// number: a year in 0..9999 is its four digits (the display form, so
// everyday keys read naturally); a later year is "~" and the year as 19
// digits; an earlier (negative) one is "-" and 10^19 plus the year as 19
// digits, so -0044 sorts before -0001 and +10000 after 9999. Every 64-bit
// year has a key, which keeps the rare values beyond the supported years in
// order with the rest.
//
// Not here: the keys and components of the value maps (temporal_value.h).
#pragma once

#include <cstdint>
#include <string>

#include "cypher/temporal/civil.h"

namespace dadavid::cypher::temporal {

// 0..9999 as four digits, any other year with its sign and at least four
// digits.
std::string format_year_text(int64_t year);
void append_year_text(std::string& out, int64_t year);
// year-MM-DD.
void append_date_text(std::string& out, int64_t year, int month, int day);
// hh:mm[:ss[.f]] as described above.
void append_time_of_day_text(std::string& out, const TimeOfDay& t);
// The nanoseconds of a second as nine digits without trailing zeros.
void append_fraction_digits(std::string& out, int64_t nanos);
// `v` zero-padded to `width` digits.
void append_padded(std::string& out, uint64_t v, int width);

// The order-preserving year and date of sort keys.
void append_sort_key_year(std::string& out, int64_t year);
void append_sort_key_date(std::string& out, int64_t year, int month, int day);
// A wall clock as a sort key: date key, "T", hh:mm:ss and nine fraction
// digits (a leap second as second 60).
void append_sort_key_datetime(std::string& out, int64_t year, int month, int day,
                              const TimeOfDay& t);

}  // namespace dadavid::cypher::temporal
