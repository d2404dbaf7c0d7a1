// Until the temporal value library is linked, every temporal call fails with
// one clear message.
#include "cypher/eval/functions/temporal_calls.h"

#include <string>

#include "cypher/eval/messages.h"

namespace dadavid::cypher::fn {
namespace {

EvalResult unavailable() {
  return err(std::string(msg::kTemporalUnavailable));
}

}  // namespace

EvalResult temporal_construct(std::string_view, const Value&) {
  return unavailable();
}

EvalResult temporal_now(std::string_view) {
  return unavailable();
}

EvalResult temporal_truncate(std::string_view, const Value&, const Value&,
                             const std::optional<Value>&) {
  return unavailable();
}

EvalResult temporal_duration_between(const Value&, const Value&, std::string_view) {
  return unavailable();
}

std::optional<EvalResult> temporal_datetime_from_epoch(int64_t, int64_t) {
  return unavailable();
}

}  // namespace dadavid::cypher::fn
