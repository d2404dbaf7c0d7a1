// What one evaluation reads besides the row and the expression: the open
// database and the query parameters. The row and the env are only read.
//
// Every evaluation result is a value or a message text (messages.h); a
// failure releases every intermediate value and returns at once.
#pragma once

#include <string>

#include "base/result.h"
#include "cypher/value/row.h"

namespace dadavid::core {
struct GraphHandle;
}

namespace dadavid::cypher {

using EvalResult = Result<Value, std::string>;

struct EvalEnv {
  // The database whose entities the row's ids name. May be absent for
  // expressions that read no entity; an entity read then fails.
  const core::GraphHandle* graph = nullptr;
  // The query parameters: a map, or null for none.
  Value params;
};

}  // namespace dadavid::cypher
