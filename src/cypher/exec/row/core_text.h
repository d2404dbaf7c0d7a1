// Storage failures leave the row pipeline as the display text of the store's
// error, its kind prefix included ("storage: ", "decode: ", ...). Also the
// store of an evaluation, for the reads that need one.
#pragma once

#include <string>

#include "base/result.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "cypher/eval/eval_env.h"
#include "cypher/eval/messages.h"

namespace dadavid::cypher {

template <class T>
Result<T, std::string> core_text(core::CoreResult<T>&& r) {
  if (!r.ok()) return err(r.error().message());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

inline Result<const core::GraphStorage*, std::string> storage_of(const EvalEnv& env) {
  if (!env.graph) return err(std::string(msg::kNoGraph));
  return env.graph->storage.get();
}

}  // namespace dadavid::cypher
