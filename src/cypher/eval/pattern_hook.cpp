// The installed pattern-comprehension implementation.
#include "cypher/eval/pattern_hook.h"

#include <atomic>

#include "cypher/eval/messages.h"

namespace dadavid::cypher {
namespace {

// Keeps one process-wide function pointer, null at first, and forwards each pattern comprehension
// to it. The release store pairs with the acquire load, so a thread that sees the pointer also
// sees what the installing thread wrote before storing it.
std::atomic<PatternComprehensionFn> g_pattern_comprehension{nullptr};

}  // namespace

void install_pattern_comprehension(PatternComprehensionFn fn) {
  g_pattern_comprehension.store(fn, std::memory_order_release);
}

EvalResult run_pattern_comprehension(const EvalEnv& env, const Bindings& current,
                                     const Pattern& pattern, const Expr* predicate,
                                     const Expr& transform) {
  // Loaded once into a local, so the null test and the call use the same pointer even if another
  // thread swaps it in between.
  PatternComprehensionFn fn = g_pattern_comprehension.load(std::memory_order_acquire);
  if (!fn) return err(std::string(msg::kPatternComprehensionUnavailable));
  return fn(env, current, pattern, predicate, transform);
}

}  // namespace dadavid::cypher
