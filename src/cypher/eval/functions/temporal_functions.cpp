// The temporal and clock functions as the dispatcher sees them: which names
// exist, how many arguments each takes, which are evaluated and in what
// order, what a null does, and which temporal operation (temporal_calls.h)
// receives what. The epoch constructors check their arguments here; the
// values themselves are the temporal library's.
//
//   date time localtime datetime localdatetime   0 args: the clock; else the
//                                                 constructor on the first
//   duration                                      0 args: null; else the
//                                                 constructor on the first
//   <kind>.transaction .statement .realtime       the clock; a null first
//                                                 argument gives null
//   <kind>.truncate                               1 to 3 used
//   duration.between .inmonths .indays .inseconds 2 used
//   datetime.fromepoch (s, ns), .fromepochmillis (ms)
//   timestamp()                                   wall clock milliseconds
//
// Arguments beyond the ones a function uses are accepted and never
// evaluated. Every clock reading but timestamp() is the query instant, so
// one query sees one moment.
#include <chrono>
#include <string>

#include "cypher/eval/functions/families.h"
#include "cypher/eval/functions/temporal_calls.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher::fn {
namespace {

// date(x), time(x), localtime(x), datetime(x), localdatetime(x): the value
// parsed from a text or built from a component map; without arguments, the
// current value of the kind at the query instant.
// Null: null gives null.
// Errors: the constructor's own texts ("date() argument must be a string or
// map, got ...", parse and range failures).
EvalResult fn_temporal_kind(CallArgs& args) {
  if (args.size() == 0) return temporal_now(args.name());
  Value x = DADAVID_TRY(args.eval(0));
  return temporal_construct(args.name(), x);
}

// duration(x): the Duration of a text ("P1D") or a component map; null
// without arguments.
EvalResult fn_duration(CallArgs& args) {
  if (args.size() == 0) return Value();
  Value x = DADAVID_TRY(args.eval(0));
  return temporal_construct("duration", x);
}

// <kind>.transaction(), <kind>.statement(), <kind>.realtime(): the current
// value of the kind at the query instant (all three forms alike). A first
// argument (a zone, say) is evaluated and otherwise ignored.
// Null: a null first argument gives null.
EvalResult fn_clock(CallArgs& args) {
  if (args.size() > 0 && DADAVID_TRY(args.eval(0)).is_null()) return Value();
  return temporal_now(args.name());
}

// <kind>.truncate(unit [, value [, overrides]]): the value cut down to the
// unit, as the kind named by the prefix; with one argument the value is
// null. Everything else (the unit's check, a null value) is the library's.
EvalResult fn_truncate(CallArgs& args) {
  Value unit = DADAVID_TRY(args.eval(0));
  Value value;
  if (args.size() >= 2) value = DADAVID_TRY(args.eval(1));
  std::optional<Value> overrides;
  if (args.size() >= 3) overrides = DADAVID_TRY(args.eval(2));
  return temporal_truncate(args.name(), unit, value, overrides);
}

// duration.between(a, b), duration.inMonths, duration.inDays,
// duration.inSeconds: the Duration from a to b in the unit family of the
// name.
// Null: either null gives null.
EvalResult fn_duration_between(CallArgs& args) {
  Value from = DADAVID_TRY(args.eval(0));
  Value to = DADAVID_TRY(args.eval(1));
  if (from.is_null() || to.is_null()) return Value();
  return temporal_duration_between(from, to, args.name());
}

constexpr int64_t kNanosLimit = 2'000'000'000;

// datetime.fromepoch(seconds, nanoseconds): the UTC DateTime that many
// seconds and nanoseconds after the epoch.
// Null: either null gives null.
// Errors: "datetime.fromepoch() seconds must be an integer",
// "datetime.fromepoch() nanoseconds must be an integer" (a float without a
// fraction included), "datetime.fromepoch() timestamp out of range" for
// nanoseconds outside 0..1,999,999,999 and instants the calendar cannot
// hold. The nanoseconds are range-checked as they are: cutting them to 32
// bits first would read 2^32 + 5 as 5.
EvalResult fn_datetime_fromepoch(CallArgs& args) {
  Value seconds_v = DADAVID_TRY(args.eval(0));
  Value nanos_v = DADAVID_TRY(args.eval(1));
  if (seconds_v.is_null() || nanos_v.is_null()) return Value();
  std::optional<int64_t> seconds = read_i64(seconds_v);
  if (!seconds) return err(std::string("datetime.fromepoch() seconds must be an integer"));
  std::optional<int64_t> nanos = read_i64(nanos_v);
  if (!nanos) return err(std::string("datetime.fromepoch() nanoseconds must be an integer"));
  std::optional<EvalResult> dt;
  if (*nanos >= 0 && *nanos < kNanosLimit) dt = temporal_datetime_from_epoch(*seconds, *nanos);
  if (!dt) return err(std::string("datetime.fromepoch() timestamp out of range"));
  return std::move(*dt);
}

// datetime.fromepochmillis(ms): the UTC DateTime ms milliseconds after the
// epoch; floored, so -1 is 23:59:59.999 on 31 December 1969.
// Null: null gives null.
// Errors: "datetime.fromepochmillis() argument must be an integer" (texts,
// lists and maps included), "datetime.fromepochmillis() timestamp out of
// range".
EvalResult fn_datetime_fromepochmillis(CallArgs& args) {
  Value ms_v = DADAVID_TRY(args.eval(0));
  if (ms_v.is_null()) return Value();
  std::optional<int64_t> ms = read_i64(ms_v);
  if (!ms) return err(std::string("datetime.fromepochmillis() argument must be an integer"));
  // Floored division without a product that could leave 64 bits.
  int64_t seconds = *ms / 1000;
  int64_t rest = *ms % 1000;
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  std::optional<EvalResult> dt = temporal_datetime_from_epoch(seconds, rest * 1'000'000);
  if (!dt) return err(std::string("datetime.fromepochmillis() timestamp out of range"));
  return std::move(*dt);
}

// timestamp(): the wall clock (never the query instant) in whole
// milliseconds since the epoch.
// Errors: "second time provided was later than self" for a clock that reads
// before the epoch.
EvalResult fn_timestamp(CallArgs&) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return err(std::string("second time provided was later than self"));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return Value(static_cast<uint64_t>(ms));
}

constexpr Arity kTruncateArity = Arity::at_least_named(1, "() requires at least 1 argument");
constexpr Arity kTwoUsed = Arity::at_least_named(2, "() requires 2 arguments");

constexpr FunctionEntry kTemporalEntries[] = {
    {"date", Arity::any(), fn_temporal_kind},
    {"date.realtime", Arity::any(), fn_clock},
    {"date.statement", Arity::any(), fn_clock},
    {"date.transaction", Arity::any(), fn_clock},
    {"date.truncate", kTruncateArity, fn_truncate},
    {"datetime", Arity::any(), fn_temporal_kind},
    {"datetime.fromepoch", kTwoUsed, fn_datetime_fromepoch},
    {"datetime.fromepochmillis", Arity::at_least_named(1, "() requires 1 argument"),
     fn_datetime_fromepochmillis},
    {"datetime.realtime", Arity::any(), fn_clock},
    {"datetime.statement", Arity::any(), fn_clock},
    {"datetime.transaction", Arity::any(), fn_clock},
    {"datetime.truncate", kTruncateArity, fn_truncate},
    {"duration", Arity::any(), fn_duration},
    {"duration.between", kTwoUsed, fn_duration_between},
    {"duration.indays", kTwoUsed, fn_duration_between},
    {"duration.inmonths", kTwoUsed, fn_duration_between},
    {"duration.inseconds", kTwoUsed, fn_duration_between},
    {"localdatetime", Arity::any(), fn_temporal_kind},
    {"localdatetime.realtime", Arity::any(), fn_clock},
    {"localdatetime.statement", Arity::any(), fn_clock},
    {"localdatetime.transaction", Arity::any(), fn_clock},
    {"localdatetime.truncate", kTruncateArity, fn_truncate},
    {"localtime", Arity::any(), fn_temporal_kind},
    {"localtime.realtime", Arity::any(), fn_clock},
    {"localtime.statement", Arity::any(), fn_clock},
    {"localtime.transaction", Arity::any(), fn_clock},
    {"localtime.truncate", kTruncateArity, fn_truncate},
    {"time", Arity::any(), fn_temporal_kind},
    {"time.realtime", Arity::any(), fn_clock},
    {"time.statement", Arity::any(), fn_clock},
    {"time.transaction", Arity::any(), fn_clock},
    {"time.truncate", kTruncateArity, fn_truncate},
    {"timestamp", Arity::exactly(0, "timestamp() requires exactly 0 arguments"), fn_timestamp},
};

}  // namespace

std::span<const FunctionEntry> temporal_functions() {
  return kTemporalEntries;
}

}  // namespace dadavid::cypher::fn
