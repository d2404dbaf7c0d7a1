// Ctrl-C during a call that runs with the interpreter lock released.
//
// The interpreter's SIGINT handler only notes the signal then; the work's
// loops ask the cancellation hook (base/cancel.h), at most every few
// milliseconds, whether to stop. The hook takes the lock for a moment and
// lets the interpreter run its pending signal handlers: when one raises
// (the default handler raises KeyboardInterrupt), the exception stays set
// on this thread, the work fails (a write is rolled back) and the method
// returns the exception. Signal handlers only run on the interpreter's main
// thread, so on another one the hook is none.
//
// A write asks one last time before its commit (base/commit_point.h); from
// there on the hook is not asked, the work runs to its end and the method
// returns its result. An interrupt that arrives then is handed to the
// interpreter after the call (`hand_on_late_interrupt`), never raised by
// it: a call that raised KeyboardInterrupt did nothing, and one that
// returned did all of its work.
//
//   InterruptCheck interrupt;                       // lock held
//   auto r = interrupt.run([&] { ... });            // lock released
//   if (interrupt.stopped(r.ok())) return nullptr;  // the handler's exception
#pragma once

#include <string>

#include "base/cancel.h"
#include "python/gil.h"
#include "python/py.h"

namespace dadavid::python {

class InterruptCheck {
 public:
  // Called with the interpreter lock held.
  InterruptCheck();
  CancelHook hook() { return hook_; }

  // Runs `work` as `without_gil` does, with this check's hook installed.
  template <class F>
  auto run(F&& work) {
    return without_gil([&] {
      CancelScope cancel(hook_);
      return work();
    });
  }

  // With the lock held again, after the work: whether the work stopped for
  // the handler's exception, which is then set for the method to return.
  // Work that succeeded although a handler raised meanwhile (a hook asked
  // on another thread while this one committed) keeps its result: the
  // exception is dropped and the interrupt noted again, for the method's
  // return to hand on.
  bool stopped(bool work_succeeded);

  // After `stopped`: gives a KeyboardInterrupt raised by the handler the
  // message `text` (what a multi-statement text committed before its stop).
  // An exception of another type is left as the handler raised it.
  static void describe(const std::string& text);

 private:
  static bool pending(void* context);
  static bool arrived(void* context);
  CancelHook hook_;
  bool raised_ = false;
};

// Called with the lock held on every method's result as it returns (null
// with an exception set when it fails). A result that is returned keeps any
// interrupt that came too late to stop its work away from this call: the
// interpreter runs its signal handlers as soon as a call returns, before
// the caller has the result, so the SIGINT is taken here and noted again
// from a pending call, which the interpreter runs at that same check but
// after the signal handlers. The handler then runs at the interpreter's
// next check, after the caller has the result.
PyObject* hand_on_late_interrupt(PyObject* result);

}  // namespace dadavid::python
