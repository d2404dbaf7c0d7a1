// The worker pools on POSIX threads.
//
// A worker sleeps on its own slot until a job is put there, runs it, clears
// the slot and tells the job's lease (or, for a detached job, goes back to
// the idle workers itself). Idle workers sit on a fixed stack in the pool's
// state, so taking and returning them allocates nothing: a statement short
// of memory can still borrow them.
#include "core/threads/worker_pool.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "base/address_room.h"
#include "core/graphblas/thread_count.h"
#include "core/graphblas/thread_team.h"

namespace dadavid::core {

struct WorkerPool::Worker {
  State* state = nullptr;
  std::mutex m;
  std::condition_variable cv;
  Lease::Job* job = nullptr;  // guarded by m
};

struct WorkerPool::State {
  explicit State(Options o, bool was_started) : options(o), started(was_started) {}
  const Options options;
  std::mutex grow;  // one growth at a time; taken before m
  mutable std::mutex m;
  std::condition_variable ready_cv;
  Worker* idle[kMaxWorkers] = {};  // the most recently returned last
  size_t idle_count = 0;
  size_t size = 0;   // threads started
  size_t ready = 0;  // threads that have prepared and are taking jobs
  bool started = false;

  void give_back(Worker* w) {
    std::lock_guard l(m);
    idle[idle_count++] = w;
  }
};

namespace {

// A job no lease waits for: it owns itself and its body.
struct DetachedJob {
  WorkerPool::Lease::Job job;
  std::function<void()> body;
};

void* worker_main(void* arg) {
  auto* w = static_cast<WorkerPool::Worker*>(arg);
  WorkerPool::State& st = *w->state;
  // On Linux a nice value applies to the calling thread alone, and to the
  // threads it starts (its thread team). A refusal is harmless.
  if (st.options.nice != 0)
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), st.options.nice);
  prepare_thread_storage(st.options.role);
  thread_prepared();
  {
    std::lock_guard l(st.m);
    st.idle[st.idle_count++] = w;
    ++st.ready;
    st.ready_cv.notify_all();
  }
  for (;;) {
    auto* job = [&] {
      std::unique_lock l(w->m);
      w->cv.wait(l, [&] { return w->job != nullptr; });
      return w->job;
    }();
    // A statement thread's team follows the process's team size, which may
    // have grown since its last job.
    if (st.options.role == ThreadRole::Statement) ensure_thread_team();
    try {
      job->fn(job->ctx);
    } catch (...) {
      job->failure = std::current_exception();
    }
    {
      std::lock_guard l(w->m);
      w->job = nullptr;
    }
    if (job->lease) {
      // The last touch of the job: its lease may end as soon as it is told.
      job->lease->finished();
    } else {
      st.give_back(w);
      delete static_cast<DetachedJob*>(job->ctx);
    }
  }
}

// Started with every signal blocked, so that signals go to the host's
// threads and a worker's calls are never interrupted.
bool start_thread(WorkerPool::Worker* w) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  int rc = pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, worker_main, w);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
  return rc == 0;
}

void hand_over(WorkerPool::Worker* w, WorkerPool::Lease::Job* job) {
  {
    std::lock_guard l(w->m);
    w->job = job;
  }
  w->cv.notify_one();
}

// Never destroyed: their threads may still sleep on them while the process
// ends. Emptied in a fork's child.
WorkerPool* g_process = nullptr;
WorkerPool* g_background = nullptr;

void forget_pools_in_child() {
  if (g_process) g_process->forget_after_fork();
  if (g_background) g_background->forget_after_fork();
}

void watch_forks() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, forget_pools_in_child); });
}

struct ShareJob {
  ShareFn share;
  void* ctx;
  uint32_t k;
};

void run_share_job(void* p) {
  auto* j = static_cast<ShareJob*>(p);
  j->share(j->ctx, j->k);
}

}  // namespace

WorkerPool::WorkerPool(Options options) : options_(options), state_(new State(options, false)) {}

WorkerPool& WorkerPool::process() {
  static WorkerPool* pool = [] {
    watch_forks();
    return g_process = new WorkerPool(Options{});
  }();
  return *pool;
}

WorkerPool& WorkerPool::background() {
  // Rebuilds yield the processor to the writers and readers they serve.
  static WorkerPool* pool = [] {
    watch_forks();
    return g_background = new WorkerPool(Options{ThreadRole::Statement, 10, 1});
  }();
  return *pool;
}

size_t WorkerPool::grow_to(size_t count) {
  State& st = *state_;
  std::lock_guard g(st.grow);
  count = std::min(count, kMaxWorkers);
  std::unique_lock l(st.m);
  st.started = true;
  // A thread that starts without room for what it makes as it starts
  // ends the process (base/address_room.h): one without is not started.
  const size_t room = kWorkerStackBytes + kThreadStartRoom + preparation_room(st.options.role);
  while (st.size < count) {
    l.unlock();
    bool ok = false;
    WorkerPool::Worker* w = nullptr;
    {
      ThreadStart start;
      w = start.has_room(room) ? new (std::nothrow) Worker : nullptr;
      if (w) start.note_started();
      ok = w && (w->state = &st, start_thread(w));
      if (w && !ok) thread_prepared();
    }
    l.lock();
    if (!ok) {
      delete w;
      break;
    }
    ++st.size;
  }
  // Ready means prepared: the caller's next statement finds the storage of
  // every worker already made.
  st.ready_cv.wait(l, [&] { return st.ready == st.size; });
  return st.size;
}

size_t WorkerPool::size() const {
  std::lock_guard l(state_->m);
  return state_->size;
}

bool WorkerPool::started() const {
  std::lock_guard l(state_->m);
  return state_->started;
}

bool WorkerPool::start_detached(std::function<void()> body) {
  auto lease = take(1);
  if (lease.size() == 0) return false;
  std::unique_ptr<DetachedJob> job(new (std::nothrow) DetachedJob{{}, std::move(body)});
  if (!job) return false;  // the lease gives the worker back
  job->job =
      Lease::Job{[](void* j) { static_cast<DetachedJob*>(j)->body(); }, job.get(), {}, nullptr};
  // The worker is the job's now: it goes back to the idle ones by itself.
  Worker* w = lease.workers_[0];
  lease.count_ = 0;
  hand_over(w, &job.release()->job);
  return true;
}

void WorkerPool::forget_after_fork() {
  // Leaked on purpose: its lock may be held by a thread the child lacks.
  state_ = new State(options_, true);
}

WorkerPool::Lease::Lease(WorkerPool& pool, size_t wanted) : pool_(pool) {
  wanted = std::min(wanted, kMaxWorkers);
  if (wanted == 0) return;
  if (!pool.started()) {
    const size_t first = pool.options_.first_use_size;
    pool.grow_to(first != 0 ? first : default_worker_count());
  }
  State& st = *pool.state_;
  std::lock_guard l(st.m);
  while (count_ < wanted && st.idle_count > 0) workers_[count_++] = st.idle[--st.idle_count];
}

WorkerPool::Lease::~Lease() {
  wait_all();
  if (count_ == 0) return;
  State& st = *pool_.state_;
  std::lock_guard l(st.m);
  for (size_t i = count_; i-- > 0;) st.idle[st.idle_count++] = workers_[i];
}

void WorkerPool::Lease::start(size_t i, void (*fn)(void*), void* ctx) {
  jobs_[i] = Job{fn, ctx, nullptr, this};
  {
    std::lock_guard l(m_);
    ++running_;
  }
  hand_over(workers_[i], &jobs_[i]);
}

void WorkerPool::Lease::finished() noexcept {
  // Told under the lock, so the waiter cannot end the lease in between.
  std::lock_guard l(m_);
  --running_;
  done_.notify_all();
}

void WorkerPool::Lease::wait_all(void (*poll)(void*), void* poll_ctx, unsigned poll_every_ms) {
  std::unique_lock l(m_);
  auto all_done = [&] { return running_ == 0; };
  if (!poll) {
    done_.wait(l, all_done);
    return;
  }
  while (!done_.wait_for(l, std::chrono::milliseconds(poll_every_ms), all_done)) {
    l.unlock();
    poll(poll_ctx);
    l.lock();
  }
}

void run_share_fn(uint32_t count, ShareFn share, void* ctx, void (*poll)(void*), void* poll_ctx) {
  if (count == 0) return;
  ShareJob jobs[kMaxWorkers];
  auto lease = WorkerPool::process().take(count - 1);
  const size_t leased = lease.size();
  for (size_t j = 0; j < leased; ++j) {
    jobs[j] = ShareJob{share, ctx, static_cast<uint32_t>(j + 1)};
    lease.start(j, run_share_job, &jobs[j]);
  }
  std::exception_ptr first, late;
  try {
    share(ctx, 0);
  } catch (...) {
    first = std::current_exception();
  }
  for (uint32_t k = static_cast<uint32_t>(leased) + 1; k < count; ++k) {
    try {
      share(ctx, k);
    } catch (...) {
      if (!late) late = std::current_exception();
    }
  }
  lease.wait_all(poll, poll_ctx);
  if (first) std::rethrow_exception(first);
  for (size_t j = 0; j < leased; ++j)
    if (auto f = lease.failure(j)) std::rethrow_exception(f);
  if (late) std::rethrow_exception(late);
}

size_t default_worker_count() {
  return std::max<size_t>(resolve_thread_count(0), 2);
}

}  // namespace dadavid::core
