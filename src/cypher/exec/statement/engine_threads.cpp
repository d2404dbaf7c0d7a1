// The preparation of the engine's threads and their start.
#include "cypher/exec/statement/engine_threads.h"

#include <mutex>

#include "base/thread_storage.h"
#include "core/graphblas/thread_team.h"
#include "core/threads/engine_threads.h"
#include "cypher/entry/parse_cache.h"
#include "cypher/eval/eval_context.h"
#include "cypher/eval/functions/regex_match.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

// A worker runs pieces of statements: reading, decoding and formatting
// values, the kernels; a statement thread runs a statement's every part.
void prepare_engine_thread(ThreadRole role) noexcept {
  core::prepare_core_thread_storage();
  try {
    (void)nan_value();
    prepare_entity_cache_storage();
    if (role == ThreadRole::Statement) {
      (void)thread_parse_cache();
      fn::prepare_pattern_cache();
      core::ensure_thread_team();
    } else {
      core::prepare_thread_team_state();
    }
  } catch (...) {
    // Made on first use instead; an allocation failure there is an error.
  }
}

}  // namespace

void start_engine_threads(int32_t requested) {
  static std::once_flag installed;
  std::call_once(installed, [] { set_thread_preparer(&prepare_engine_thread); });
  core::grow_engine_threads(requested);
  prepare_statement_thread();
}

void prepare_statement_thread() {
  thread_local bool prepared = false;
  if (!prepared) {
    prepare_thread_storage(ThreadRole::Statement);
    prepared = true;
  }
  core::prepare_statement_thread();
}

}  // namespace dadavid::cypher
