// The process's large-stack pool and the failure texts.
#include "cypher/entry/parse_thread.h"

#include <pthread.h>

#include <chrono>
#include <string_view>

#include "cypher/parser/stack_guard.h"

namespace dadavid::cypher {
namespace {

// Owns the process's one large-stack pool and words the failures of its threads. The raw pointer
// repeats what the pool function's static holds, because a fork handler takes no argument and can
// reach the pool only through a global.
StackThreadPool* g_pool = nullptr;

void forget_pool_threads_in_child() {
  if (g_pool) g_pool->forget_threads_after_fork();
}

std::string failure_text(const ThreadRunError& e, std::string_view which) {
  std::string out;
  if (e.kind == ThreadRunError::Kind::Panicked) {
    out += which;
    out += " thread panicked";
  } else {
    out += "failed to spawn ";
    out += which;
    out += " thread: ";
    out += e.system_text;
  }
  return out;
}

}  // namespace

StackThreadPool& large_stack_pool() {
  static StackThreadPool* pool = [] {
    // The pointer is set before the handler is registered, so the handler finds the pool from its
    // first call on; the static's initializer runs once even when threads race here.
    g_pool = new StackThreadPool({kLargeStackBytes, 4, std::chrono::seconds(30)});
    pthread_atfork(nullptr, nullptr, &forget_pool_threads_in_child);
    return g_pool;
  }();
  return *pool;
}

bool runs_on_calling_thread(bool deep) noexcept {
  return !deep && stack_room_here() >= kShallowStatementStack;
}

std::string parse_thread_failure_text(const ThreadRunError& e) {
  return failure_text(e, "parse");
}

std::string execution_thread_failure_text(const ThreadRunError& e) {
  return failure_text(e, "execution");
}

}  // namespace dadavid::cypher
