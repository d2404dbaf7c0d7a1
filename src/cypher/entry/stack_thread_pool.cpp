// The large-stack pool on POSIX threads and Linux futexes.
//
// Hand-off: a caller takes the most recently idle thread (its stack and
// caches are the warmest), puts its job in the thread's slot and wakes it;
// then it waits on the job's `done` word. A finished thread first returns to
// the idle list and only then reports the job done, so a caller sending
// jobs one after another finds the same thread idle again.
//
// Both sides look for the other's signal for a short while before they
// sleep: waking a sleeping thread costs a few tens of microseconds on a
// virtual machine, as much as parsing a typical text, while a burst of
// queries sends the next job within microseconds. The polling yields the
// CPU between rounds, so on a loaded machine it does not keep the other
// side from running.
#include "cypher/entry/stack_thread_pool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "base/address_room.h"
#include "base/thread_storage.h"

namespace dadavid::cypher {
namespace {

using Clock = std::chrono::steady_clock;

// How long one side polls before it sleeps. A caller polls for its result
// up to kLongSpin. A thread polls for its next job up to kLongSpin when its
// last job came that quickly too (a burst), else only kShortSpin, so sparse
// work costs little polling.
constexpr auto kLongSpin = std::chrono::microseconds(250);
constexpr auto kShortSpin = std::chrono::microseconds(20);

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Polls `ready` for up to `budget`; its last answer.
template <class P>
bool spin_until(Clock::duration budget, P&& ready) {
  const auto end = Clock::now() + budget;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      cpu_relax();
    }
    if (Clock::now() >= end) return ready();
    // On a busy machine the other side may be waiting for a CPU, perhaps
    // this one; on an idle one this returns at once.
    sched_yield();
  }
}

// The job's `done` word: pending, finished, or pending with the caller
// asleep on it.
constexpr uint32_t kPending = 0, kDone = 1, kSleeper = 2;

long futex(std::atomic<uint32_t>* word, int op, uint32_t value,
           const struct timespec* timeout = nullptr) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

struct Job {
  void (*fn)(void*);
  void* ctx;
  std::exception_ptr panic;
  std::atomic<uint32_t> done{kPending};
};

void run_job(Job& job) noexcept {
  try {
    job.fn(job.ctx);
  } catch (...) {
    job.panic = std::current_exception();
  }
}

// The last touch of a job by its thread. After the exchange the caller may
// return and its frame be gone; the wake names the address only, and the
// kernel reads nothing there.
void finish_job(Job& job) noexcept {
  std::atomic<uint32_t>* word = &job.done;
  if (word->exchange(kDone, std::memory_order_acq_rel) == kSleeper)
    futex(word, FUTEX_WAKE_PRIVATE, 1);
}

// With `waiting.fn`, the sleep is cut into rounds of `waiting.every`, the
// caller's own work done between them.
void wait_for_done(Job& job, const StackThreadPool::WhileWaiting& waiting) noexcept {
  std::atomic<uint32_t>& word = job.done;
  if (spin_until(kLongSpin, [&] { return word.load(std::memory_order_acquire) == kDone; })) return;
  uint32_t seen = kPending;
  if (!word.compare_exchange_strong(seen, kSleeper, std::memory_order_acq_rel)) return;
  const auto every = std::chrono::duration_cast<std::chrono::nanoseconds>(waiting.every);
  const struct timespec round = {static_cast<time_t>(every.count() / 1000000000),
                                 static_cast<long>(every.count() % 1000000000)};
  // Sleeps only while the word still says a sleeper waits; wakes spuriously
  // at times, hence the loop.
  while (word.load(std::memory_order_acquire) != kDone) {
    if (!waiting.fn) {
      futex(&word, FUTEX_WAIT_PRIVATE, kSleeper);
      continue;
    }
    futex(&word, FUTEX_WAIT_PRIVATE, kSleeper, &round);
    if (word.load(std::memory_order_acquire) != kDone) waiting.fn(waiting.ctx);
  }
}

std::string system_error_text(int code) {
  char buf[256];
  // The GNU strerror_r returns its text, which may or may not be buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text ? std::string(text) : std::string("error ") + std::to_string(code);
}

struct Worker {
  std::atomic<Job*> job{nullptr};
  std::mutex m;  // guards the sleep on cv and `stop`
  std::condition_variable cv;
  bool stop = false;
  // Only the thread's own: how long it waited for its last job.
  Clock::duration last_wait = Clock::duration::max();
};

}  // namespace

struct StackThreadPool::State {
  explicit State(Options o) : options(o) {}
  const Options options;
  std::mutex m;
  // Shared with the threads, so a caller still signalling a thread that
  // has just exited touches live memory.
  std::vector<std::shared_ptr<Worker>> idle;  // the most recently idle last
  bool stopping = false;
  std::atomic<uint64_t> started{0};
};

namespace {

using State = StackThreadPool::State;

bool take_from_idle(State& st, Worker& w) {
  std::lock_guard l(st.m);
  auto it =
      std::find_if(st.idle.begin(), st.idle.end(), [&](const auto& p) { return p.get() == &w; });
  if (it == st.idle.end()) return false;
  st.idle.erase(it);
  return true;
}

// Waits for the next job in the slot; false when the thread is to end.
bool wait_for_job(State& st, Worker& w) {
  auto has_job = [&] { return w.job.load(std::memory_order_acquire) != nullptr; };
  const auto began = Clock::now();
  const bool in_burst = w.last_wait < kLongSpin;
  if (spin_until(in_burst ? kLongSpin : kShortSpin, has_job)) {
    w.last_wait = Clock::now() - began;
    return true;
  }
  bool claimed = false;  // a caller took this thread off the idle list
  std::unique_lock l(w.m);
  for (;;) {
    auto woken = [&] { return w.stop || has_job(); };
    if (claimed) {
      w.cv.wait(l, woken);
    } else if (!w.cv.wait_for(l, st.options.idle_timeout, woken)) {
      l.unlock();
      // Still on the idle list: no caller can hand it a job any more.
      if (take_from_idle(st, w)) return false;
      // Taken meanwhile: the job is on its way.
      claimed = true;
      l.lock();
      continue;
    }
    w.last_wait = Clock::now() - began;
    return !w.stop;
  }
}

struct Start {
  std::shared_ptr<State> state;
  std::shared_ptr<Worker> worker;
};

void* worker_main(void* p) {
  std::unique_ptr<Start> start(static_cast<Start*>(p));
  State& st = *start->state;
  const std::shared_ptr<Worker>& w = start->worker;
  // It runs whole statements: their storage and thread team are made
  // before its first job.
  prepare_thread_storage(ThreadRole::Statement);
  thread_prepared();
  for (;;) {
    Job* job = w->job.load(std::memory_order_acquire);
    run_job(*job);
    w->job.store(nullptr, std::memory_order_relaxed);
    bool keep;
    {
      std::lock_guard l(st.m);
      keep = !st.stopping && st.idle.size() < st.options.max_idle;
      if (keep) st.idle.push_back(w);
    }
    finish_job(*job);
    if (!keep || !wait_for_job(st, *w)) return nullptr;
  }
}

Result<void, ThreadRunError> start_worker(const std::shared_ptr<State>& st, Job* first) {
  // Started inside a call, so started only with room for what it makes as
  // it starts (base/address_room.h); refused like a thread the system
  // refused otherwise.
  ThreadStart gate;
  if (!gate.has_room(st->options.stack_bytes + kThreadStartRoom +
                     preparation_room(ThreadRole::Statement)))
    return err(ThreadRunError{ThreadRunError::Kind::Spawn, system_error_text(ENOMEM), {}});
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0)
    return err(ThreadRunError{ThreadRunError::Kind::Spawn, system_error_text(rc), {}});
  int rc = pthread_attr_setstacksize(&attr, st->options.stack_bytes);
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto worker = std::make_shared<Worker>();
  worker->job.store(first, std::memory_order_relaxed);
  auto start = std::make_unique<Start>(Start{st, std::move(worker)});
  pthread_t thread;
  gate.note_started();
  if (rc == 0) rc = pthread_create(&thread, &attr, &worker_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    thread_prepared();
    return err(ThreadRunError{ThreadRunError::Kind::Spawn, system_error_text(rc), {}});
  }
  start.release();  // the thread's now
  st->started.fetch_add(1, std::memory_order_relaxed);
  return {};
}

}  // namespace

StackThreadPool::StackThreadPool(Options options)
    : options_(options), state_(std::make_shared<State>(options)) {}

StackThreadPool::~StackThreadPool() {
  std::vector<std::shared_ptr<Worker>> idle;
  {
    std::lock_guard l(state_->m);
    state_->stopping = true;
    idle.swap(state_->idle);
  }
  for (const auto& w : idle) {
    std::lock_guard l(w->m);
    w->stop = true;
    w->cv.notify_one();
  }
}

Result<void, ThreadRunError> StackThreadPool::run(void (*fn)(void*), void* ctx,
                                                  WhileWaiting waiting) {
  Job job{fn, ctx, nullptr};
  std::shared_ptr<Worker> w;
  {
    std::lock_guard l(state_->m);
    if (!state_->idle.empty()) {
      w = std::move(state_->idle.back());
      state_->idle.pop_back();
    }
  }
  if (w) {
    std::lock_guard l(w->m);
    w->job.store(&job, std::memory_order_release);
    w->cv.notify_one();
  } else {
    DADAVID_TRY(start_worker(state_, &job));
  }
  wait_for_done(job, waiting);
  if (job.panic) return err(ThreadRunError{ThreadRunError::Kind::Panicked, {}, job.panic});
  return {};
}

size_t StackThreadPool::idle_threads() const {
  std::lock_guard l(state_->m);
  return state_->idle.size();
}

uint64_t StackThreadPool::threads_started() const {
  return state_->started.load(std::memory_order_relaxed);
}

void StackThreadPool::forget_threads_after_fork() {
  // Leaked on purpose: destroying it would touch locks a vanished thread
  // may hold.
  new std::shared_ptr<State>(std::move(state_));
  state_ = std::make_shared<State>(options_);
}

}  // namespace dadavid::cypher
