// The integers of a range() call as a start, a step and a count, so that a
// caller that only walks them (UNWIND) need not build the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace dadavid::cypher {
namespace fn {
class CallArgs;
}

struct IntRange {
  int64_t start = 0;
  int64_t step = 1;
  uint64_t count = 0;

  // The i-th integer, for i < count. Computed in unsigned arithmetic, which
  // wraps by definition; every value produced lies between start and end.
  int64_t at(uint64_t i) const {
    return static_cast<int64_t>(static_cast<uint64_t>(start) + i * static_cast<uint64_t>(step));
  }
};

namespace fn {
// The arguments of range() checked as range() checks them: none when the
// call gives null, else the integers it lists.
Result<std::optional<IntRange>, std::string> range_spec(CallArgs& args);
}  // namespace fn

}  // namespace dadavid::cypher
