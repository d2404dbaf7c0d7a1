// The worker threads of the graph kernels.
#include "core/csr/worker_threads.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread_storage.h"

namespace dadavid::core {
namespace {

// Reading an exception's text needs it thrown again, here on the calling
// thread, where a failure to allocate the text is caught by the caller's
// frame rather than a worker's.
CoreError worker_error(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return CoreError::graphblas("out of memory in a worker thread");
  } catch (const std::exception& e) {
    return CoreError::graphblas(std::string("a worker thread failed: ") + e.what());
  } catch (...) {
    return CoreError::graphblas("a worker thread failed");
  }
}

// The workers still running, for a calling thread that polls while it
// waits for them.
struct Running {
  std::mutex m;
  std::condition_variable cv;
  uint32_t left = 0;

  void finished() noexcept {
    std::lock_guard l(m);
    if (--left == 0) cv.notify_one();
  }
  void wait(CancelRelay& relay) {
    std::unique_lock l(m);
    while (left != 0) {
      if (cv.wait_for(l, kCancelPollInterval, [&] { return left == 0; })) return;
      l.unlock();
      relay.poll();
      l.lock();
    }
  }
};

}  // namespace

CoreError cancelled_error() {
  return CoreError::graphblas(std::string(kCancelledMessage));
}

CoreResult<void> run_workers(uint32_t count, const std::function<void(uint32_t)>& work,
                             CancelRelay* relay) {
  if (count == 0) return {};
  std::vector<std::exception_ptr> failures;
  std::vector<std::thread> threads;
  try {
    failures.resize(count);
    threads.reserve(count - 1);
  } catch (const std::bad_alloc&) {
    return err(CoreError::graphblas("out of memory starting worker threads"));
  }
  // Holding only a pointer and an index, the call itself allocates nothing.
  Running running;
  auto guarded = [&](uint32_t k) noexcept {
    prepare_thread_storage();
    try {
      work(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
    if (k != 0) running.finished();
  };
  // The failure is noted without allocating: the message is made once
  // every started thread has been joined.
  int start_errno = 0;
  bool started_all = true;
  for (uint32_t k = 1; k < count && started_all; ++k) {
    try {
      {
        std::lock_guard l(running.m);
        ++running.left;
      }
      threads.emplace_back(guarded, k);
    } catch (const std::system_error& e) {
      start_errno = e.code().value();
      started_all = false;
    } catch (const std::bad_alloc&) {
      started_all = false;
    }
    if (!started_all) {
      std::lock_guard l(running.m);
      --running.left;
    }
  }
  if (started_all) guarded(0);
  if (started_all && relay) running.wait(*relay);
  for (std::thread& t : threads) t.join();
  if (!started_all) {
    if (start_errno == 0)
      return err(CoreError::graphblas("out of memory starting a worker thread"));
    return err(CoreError::graphblas("failed to start a worker thread: " +
                                    std::system_category().message(start_errno)));
  }
  for (const std::exception_ptr& f : failures)
    if (f) return err(worker_error(f));
  return {};
}

}  // namespace dadavid::core
