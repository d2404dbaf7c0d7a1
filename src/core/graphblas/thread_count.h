// How many threads GraphBLAS may use: the handle's setting when it is at
// least 1, else the first usable of the environment variables
// DADAVID_NUM_THREADS and OMP_NUM_THREADS, else what the machine lets this
// process use; never more than 64 and never fewer than 1.
//
// The path-counting kernels ask the same question for their thread budget.
// Applying the count to GraphBLAS is grb_init.h's business.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace dadavid::core {

inline constexpr uint32_t kMaxThreads = 64;

// The environment, the platform's parallelism and the standard resolution.
uint32_t resolve_thread_count(int32_t requested);

// The resolution over explicit inputs: `env` answers a variable's value (none
// when unset), `parallelism` the platform's count (none when it cannot tell).
uint32_t resolve_thread_count_with(
    int32_t requested, const std::function<std::optional<std::string_view>(const char*)>& env,
    std::optional<uint64_t> parallelism);

// A variable's value as a thread count: trimmed of Unicode white space, an
// optional "+" and ASCII digits only, fitting 64 bits, not 0. None when the
// text is not such a number or not valid UTF-8.
std::optional<uint64_t> parse_thread_env(std::string_view text);

// The CPUs this process may use: its affinity mask, lowered by a cgroup
// (version 1 or 2) CPU quota; the online processors when the mask cannot
// be read; none when nothing can be told.
std::optional<uint64_t> available_parallelism();

}  // namespace dadavid::core
