// Until the temporal value library is linked, temporal arithmetic fails with
// one clear message.
#include "cypher/eval/temporal_bridge.h"

#include "cypher/eval/messages.h"

namespace dadavid::cypher {

EvalResult scale_duration_value(const Value&, double) {
  return err(std::string(msg::kTemporalUnavailable));
}

EvalResult add_duration_values(char, const Value&, const Value&) {
  return err(std::string(msg::kTemporalUnavailable));
}

std::optional<EvalResult> days_between_values(const Value&, const Value&) {
  return EvalResult(err(std::string(msg::kTemporalUnavailable)));
}

std::optional<EvalResult> shift_instant_value(const Value&, const Value&, int) {
  return EvalResult(err(std::string(msg::kTemporalUnavailable)));
}

}  // namespace dadavid::cypher
