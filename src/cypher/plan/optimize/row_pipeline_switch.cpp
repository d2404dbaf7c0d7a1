// The row-only switch, read once per thread.
#include "cypher/plan/optimize/row_pipeline_switch.h"

#include <cstdlib>
#include <string_view>

namespace dadavid::cypher {

bool row_pipeline_only() {
  thread_local const bool on = [] {
    const char* v = std::getenv("DADAVID_ROW_PIPELINE_ONLY");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

}  // namespace dadavid::cypher
