// Test-only hold points: named places in long work where a test can stop
// the work, or learn how far it has come, instead of racing it with a timer.
//
// Nothing outside the tests sets them: unset, a point costs one read of a
// setting made once per process. A test sets, in the environment of a
// child process before the module is loaded,
//
//   DADAVID_TEST_POINT=<mode>:<point>[#<n>]:<file>
//
// When the work reaches the point for the n-th time (the first when no n is
// given), the file is created, so that the test sees how far the work has
// come. With mode "mark" the work goes on. With mode "hold" it waits there
// until a stop comes: before a commit, until the cancellation hook answers
// yes (the work then stops at its next poll); past a commit (a settled
// scope, base/cancel.h), until an interrupt has arrived, which the host
// hands on after the call. Without a hook, or past a commit on a thread
// whose hook cannot tell (a large-stack thread's relay), the work goes on at
// once.
//
// The points: "batch.finish" (a batch of inserts begins its final puts),
// "commit.before" (the last poll before a commit), "commit.begun" (past it,
// before the commit itself), "commit.next" (before a further commit of work
// that may stop between its commits: the next statement of a text),
// "export.round" (an export begins a round of record batches),
// "backup.copy" (a backup's copy has begun), "backup.sync" (a backup's file
// is about to be synced), "vector.build" (a vector index build begins its
// insertions).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/cancel.h"

namespace dadavid {
namespace test_point_detail {

struct Setting {
  bool active = false;
  bool hold = false;
  std::string point, file;
  uint64_t nth = 1;
  std::atomic<uint64_t> reached{0};

  // "<mode>:<point>[#<n>]:<file>"; anything else leaves the points off.
  explicit Setting(const char* text) {
    if (!text) return;
    const std::string_view s(text);
    const size_t a = s.find(':');
    const size_t b = a == std::string_view::npos ? a : s.find(':', a + 1);
    if (b == std::string_view::npos) return;
    const std::string_view mode = s.substr(0, a);
    if (mode != "hold" && mode != "mark") return;
    hold = mode == "hold";
    point = std::string(s.substr(a + 1, b - a - 1));
    if (const size_t hash = point.find('#'); hash != std::string::npos) {
      nth = std::strtoull(point.c_str() + hash + 1, nullptr, 10);
      point.resize(hash);
    }
    file = std::string(s.substr(b + 1));
    active = !point.empty() && !file.empty() && nth > 0;
  }
};

inline Setting& setting() {
  static Setting s(std::getenv("DADAVID_TEST_POINT"));
  return s;
}

inline void wait_for_stop() {
  cancel_detail::ThreadState& s = cancel_detail::thread_state();
  if (!s.hook.requested) return;
  for (;;) {
    if (s.settled) {
      if (!s.hook.arrived || s.hook.arrived(s.hook.context)) return;
    } else if (cancel_detail::ask(s)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace test_point_detail

inline void test_point(std::string_view name) {
  test_point_detail::Setting& s = test_point_detail::setting();
  if (!s.active || name != s.point) return;
  if (s.reached.fetch_add(1) + 1 != s.nth) return;
  const int fd = ::open(s.file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  if (s.hold) test_point_detail::wait_for_stop();
}

}  // namespace dadavid
