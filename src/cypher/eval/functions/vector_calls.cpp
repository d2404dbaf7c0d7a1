// Until the vector index library is linked, the stored-embedding reads and
// the configured distance fail with one clear message.
#include "cypher/eval/functions/vector_calls.h"

namespace dadavid::cypher::fn {

Result<std::optional<std::vector<float>>, std::string> stored_embedding(const core::GraphHandle&,
                                                                        uint64_t) {
  return err(std::string(kVectorUnavailable));
}

Result<float, std::string> configured_distance(const core::GraphHandle&, std::span<const float>,
                                               std::span<const float>) {
  return err(std::string(kVectorUnavailable));
}

}  // namespace dadavid::cypher::fn
