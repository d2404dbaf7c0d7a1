// Shared pieces of the benchmark programs: an allocation counter and a
// runner that repeats every case in random interleaved order and keeps the
// medians for a summary table.
//
// Include it from exactly one .cpp per program: it replaces the program's
// global operator new and delete, so that a case can report heap
// allocations per operation. A program that defines
// DADAVID_BENCH_TRACK_BYTES before including it also keeps the live and the
// peak heap bytes (the usable size of each block), for a case that reports
// its peak memory; the others pay nothing for it. Times are CPU times: the machine that runs a
// benchmark may be busy with other work, which wall-clock times would
// include.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#ifdef DADAVID_BENCH_TRACK_BYTES
#include <malloc.h>
#endif
#include <vector>

namespace dadavid::bench {

inline std::atomic<uint64_t> g_allocations{0};

inline uint64_t allocations() {
  return g_allocations.load(std::memory_order_relaxed);
}

inline std::atomic<int64_t> g_live_bytes{0};
inline std::atomic<int64_t> g_peak_bytes{0};

#ifdef DADAVID_BENCH_TRACK_BYTES
inline void note_allocated(void* p) {
  const int64_t live = g_live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)),
                                              std::memory_order_relaxed) +
                       static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak_bytes.load(std::memory_order_relaxed);
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
}
inline void note_freed(void* p) {
  if (p) g_live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}
#else
inline void note_allocated(void*) {}
inline void note_freed(void*) {}
#endif

// Starts a peak measurement from the bytes live now; `peak_bytes_since`
// gives how far above them the heap went.
inline int64_t reset_peak_bytes() {
  const int64_t live = g_live_bytes.load(std::memory_order_relaxed);
  g_peak_bytes.store(live, std::memory_order_relaxed);
  return live;
}
inline int64_t peak_bytes_since(int64_t base) {
  return g_peak_bytes.load(std::memory_order_relaxed) - base;
}

// Collects the median run of every case.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median" && !r.error_occurred) {
        medians[r.run_name.function_name] = r;
        by_case[r.run_name.str()] = r;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median CPU time of a case in its time unit, or -1 when it did not run.
  double ns(const std::string& name) const {
    auto it = medians.find(name);
    return it == medians.end() ? -1 : it->second.GetAdjustedCPUTime();
  }
  // A counter of a case's median run, or -1.
  double counter(const std::string& name, const char* key) const {
    auto it = medians.find(name);
    if (it == medians.end()) return -1;
    auto k = it->second.counters.find(key);
    return k == it->second.counters.end() ? -1 : static_cast<double>(k->second);
  }
  std::map<std::string, Run> medians;
  // The same by the case's full name, arguments included ("BM_X/3").
  std::map<std::string, Run> by_case;
};

// Runs every registered case five times in random interleaved order
// (arguments on the command line still apply) and hands the medians to
// `summary`.
template <class Summary>
int run_with_medians(int argc, char** argv, Summary&& summary) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string only_aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {reps.data(), interleave.data(), only_aggregates.data()});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace dadavid::bench

// The replacements pair malloc with free; GCC cannot see that they match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  dadavid::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) {
    dadavid::bench::note_allocated(p);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  dadavid::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) {
    dadavid::bench::note_allocated(p);
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  dadavid::bench::note_freed(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  dadavid::bench::note_freed(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  dadavid::bench::note_freed(p);
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  dadavid::bench::note_freed(p);
  std::free(p);
}
#pragma GCC diagnostic pop
