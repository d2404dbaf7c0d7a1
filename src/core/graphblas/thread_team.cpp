// Built with OpenMP where the compiler has it (see CMakeLists.txt): an
// empty parallel region makes the runtime start the calling thread's team.
#include "core/graphblas/thread_team.h"

namespace dadavid::core {

void start_thread_team(uint32_t threads) {
  if (threads <= 1) return;
#ifdef _OPENMP
#pragma omp parallel num_threads(threads)
  {}
#endif
}

}  // namespace dadavid::core
