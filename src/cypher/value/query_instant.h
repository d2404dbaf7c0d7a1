// The query instant: the moment that every clock reading inside one
// statement sees. The query entry fixes it, per thread, around each
// statement's execution and puts the previous value back afterwards, so a
// statement run from inside another (IMPORT DATABASE running its scripts)
// gets an instant of its own and leaves the outer one as it was.
#pragma once

#include <chrono>
#include <optional>

namespace dadavid::cypher {

using QueryInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

// The calling thread's instant; absent outside a statement.
std::optional<QueryInstant> query_instant() noexcept;

// The instant when one is set, else the system clock's current UTC time.
QueryInstant query_instant_or_now() noexcept;

// Sets the thread's instant to the current UTC time for its lifetime.
class QueryInstantScope {
 public:
  QueryInstantScope() noexcept;
  ~QueryInstantScope();
  QueryInstantScope(const QueryInstantScope&) = delete;
  QueryInstantScope& operator=(const QueryInstantScope&) = delete;

 private:
  std::optional<QueryInstant> saved_;
};

}  // namespace dadavid::cypher
