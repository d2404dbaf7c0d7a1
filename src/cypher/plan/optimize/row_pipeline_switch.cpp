// The row-only switch, read once per thread.
#include "cypher/plan/optimize/row_pipeline_switch.h"

#include <cstdlib>

namespace dadavid::cypher {

namespace {

thread_local bool t_switch_read = false;
thread_local bool t_switch_on = false;

bool switch_from_environment() {
  const char* v = std::getenv("DADAVID_ROW_PIPELINE_ONLY");
  if (v == nullptr || v[0] == '\0') return false;
  // The test above ruled out an empty string, so `v[1]` is readable; "00" still switches on.
  return !(v[0] == '0' && v[1] == '\0');
}

}  // namespace

bool row_pipeline_only() {
  if (!t_switch_read) {
    t_switch_on = switch_from_environment();
    t_switch_read = true;
  }
  return t_switch_on;
}

RowPipelineOnlyScope::RowPipelineOnlyScope(bool on)
    : saved_read_(t_switch_read), saved_on_(t_switch_on) {
  // Marking the switch as read stops `row_pipeline_only` from replacing `on` with the
  // environment's value. The saved pair may be unread, in which case a call after the scope reads
  // the environment.
  t_switch_read = true;
  t_switch_on = on;
}

RowPipelineOnlyScope::~RowPipelineOnlyScope() {
  t_switch_read = saved_read_;
  t_switch_on = saved_on_;
}

}  // namespace dadavid::cypher
