// The temporal library's operations behind the temporal query functions,
// one library call each.
#include "cypher/eval/functions/temporal_calls.h"

#include <string>

#include "cypher/temporal/temporal_functions.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/value/query_instant.h"

namespace dadavid::cypher::fn {

EvalResult temporal_construct(std::string_view kind, const Value& arg) {
  if (kind == "date") return temporal::fn_date(arg);
  if (kind == "time") return temporal::fn_time(arg);
  if (kind == "localtime") return temporal::fn_localtime(arg);
  if (kind == "datetime") return temporal::fn_datetime(arg);
  if (kind == "localdatetime") return temporal::fn_localdatetime(arg);
  // Duration is the fallthrough, not a checked match: any kind missing from the exact comparisons
  // above lands here, so a new kind needs its own test before this line.
  return temporal::fn_duration(arg);
}

// Receives both bare kinds ("date") and dotted forms ("date.statement"), passed on whole.
EvalResult temporal_now(std::string_view name) {
  return temporal::temporal_now(name, query_instant());
}

// A one-argument call and an explicit null value look the same here, whereas absent `overrides`
// stay distinct from a null third argument.
EvalResult temporal_truncate(std::string_view name, const Value& unit, const Value& value,
                             const std::optional<Value>& overrides) {
  return temporal::truncate_temporal(name, unit, value, overrides);
}

EvalResult temporal_duration_between(const Value& from, const Value& to, std::string_view name) {
  return temporal::duration_between(from, to, name);
}

std::optional<EvalResult> temporal_datetime_from_epoch(int64_t seconds, int64_t nanos) {
  std::optional<temporal::DateTime> dt = temporal::datetime_from_epoch(seconds, nanos);
  // No error text here, because each epoch constructor reports the range failure under its own
  // function name.
  if (!dt) return std::nullopt;
  // For -1 ms the caller passes seconds -1 and nanos 999,000,000.
  return EvalResult(temporal::make_datetime_value(*dt, "Z", temporal::TemporalKind::DateTime));
}

}  // namespace dadavid::cypher::fn
