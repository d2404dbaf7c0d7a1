// The vectorized executor's entry: no plan shape is recognised yet.
#include "cypher/exec/vectorized/run_vectorized.h"

namespace dadavid::cypher {

VectorizedOutcome run_vectorized(const core::GraphHandle&, const LogicalPlan&,
                                 const std::vector<ReturnItem>&, const Value&,
                                 const RowSchemaPtr&) {
  return VectorizedOutcome{};
}

}  // namespace dadavid::cypher
