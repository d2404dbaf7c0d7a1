// The vectorized-only switch and the per-thread answer count.
#include "cypher/exec/vectorized/vectorized_switch.h"

#include <cstdlib>

namespace dadavid::cypher {
namespace {

// Holds the switch per thread as two flags, `t_read` for whether a value is in place and `t_off`
// for that value, so a scope can override it without touching other threads.
thread_local bool t_read = false;
thread_local bool t_off = false;
thread_local uint64_t t_answers = 0;

bool off_from_environment() {
  const char* v = std::getenv("DADAVID_VECTORIZED_OFF");
  if (v == nullptr || v[0] == '\0') return false;
  return !(v[0] == '0' && v[1] == '\0');
}

}  // namespace

bool vectorized_off() {
  if (!t_read) {
    t_off = off_from_environment();
    t_read = true;
  }
  return t_off;
}

VectorizedOffScope::VectorizedOffScope(bool off) : saved_read_(t_read), saved_off_(t_off) {
  t_read = true;
  t_off = off;
}

VectorizedOffScope::~VectorizedOffScope() {
  // Restoring `t_read` too lets a thread that had not yet read the environment do so later.
  t_read = saved_read_;
  t_off = saved_off_;
}

uint64_t vectorized_answers() {
  return t_answers;
}

void count_vectorized_answer() {
  ++t_answers;
}

}  // namespace dadavid::cypher
