// Large-stack threads on POSIX threads.
#include "cypher/entry/parse_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dadavid::cypher {
namespace {

struct Job {
  void (*fn)(void*);
  void* ctx;
  bool panicked = false;
};

void* thread_main(void* p) {
  auto* job = static_cast<Job*>(p);
  try {
    job->fn(job->ctx);
  } catch (...) {
    // The payload is dropped: the caller learns only that the work failed.
    job->panicked = true;
  }
  return nullptr;
}

std::string system_error_text(int code) {
  char buf[256];
  // The GNU strerror_r returns its text, which may or may not be buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text ? std::string(text) : std::string("error ") + std::to_string(code);
}

}  // namespace

Result<void, ThreadRunError> run_on_stack_thread(size_t stack_bytes, void (*fn)(void*), void* ctx) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0)
    return err(ThreadRunError{ThreadRunError::Kind::Spawn, system_error_text(rc)});
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  Job job{fn, ctx};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return err(ThreadRunError{ThreadRunError::Kind::Spawn, system_error_text(rc)});
  if (int jc = pthread_join(thread, nullptr); jc != 0) {
    // The thread still borrows the caller's frame; returning would leave it
    // running on freed memory, so this cannot be recovered from.
    std::fprintf(stderr, "failed to join thread: %s\n", system_error_text(jc).c_str());
    std::abort();
  }
  if (job.panicked) return err(ThreadRunError{ThreadRunError::Kind::Panicked, {}});
  return {};
}

namespace {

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

std::string parse_thread_failure_text(const ThreadRunError& e) {
  return failure_text(e, "parse");
}

std::string execution_thread_failure_text(const ThreadRunError& e) {
  return failure_text(e, "execution");
}

}  // namespace dadavid::cypher
