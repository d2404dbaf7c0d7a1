// The temporal library as the query functions and operators see it: one
// entry per function name, each returning the result value or the error
// message of the call (never throwing). The function dispatcher lower-cases
// a name, checks the argument count, evaluates the arguments and calls:
//
//   date(x) time(x) localtime(x)     fn_date / fn_time / fn_localtime (x)
//   datetime(x) localdatetime(x)     fn_datetime / fn_localdatetime (x)
//   date() ... localdatetime(),      temporal_now (name, query instant)
//     <kind>.transaction/.statement/.realtime (15 names)
//   datetime.fromepoch(s, ns)        fn_datetime_fromepoch (s, ns)
//   datetime.fromepochmillis(ms)     fn_datetime_fromepochmillis (ms)
//   <kind>.truncate(unit, v, ovr)    truncate_temporal (name, unit, v, ovr)
//   duration(x)                      fn_duration (x)
//   duration.between/inmonths/       duration_between (from, to, name)
//     indays/inseconds(a, b)
//   + - * / with a temporal operand  temporal_arith (op, left, right)
//
// Integer overflow of plain arithmetic is worded by
// integer_overflow_message (arithmetic.h). toString() of a temporal value
// is its "__str__" entry; comparison and equality use "__sort_key__".
#pragma once

#include "cypher/temporal/arithmetic.h"
#include "cypher/temporal/clock.h"
#include "cypher/temporal/constructors.h"
#include "cypher/temporal/duration_between.h"
#include "cypher/temporal/duration_text.h"
#include "cypher/temporal/truncate.h"
