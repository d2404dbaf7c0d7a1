// The per-thread query instant.
#include "cypher/value/query_instant.h"

namespace dadavid::cypher {
namespace {

thread_local std::optional<QueryInstant> t_instant;

QueryInstant now_utc() noexcept {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

std::optional<QueryInstant> query_instant() noexcept {
  return t_instant;
}

QueryInstant query_instant_or_now() noexcept {
  return t_instant ? *t_instant : now_utc();
}

// The initializer saves the outer instant before the body overwrites it, so nested scopes must end
// in reverse order, on the thread that began them.
QueryInstantScope::QueryInstantScope() noexcept : saved_(t_instant) {
  t_instant = now_utc();
}

QueryInstantScope::~QueryInstantScope() {
  // The outermost scope puts back an empty value.
  t_instant = saved_;
}

}  // namespace dadavid::cypher
