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
//   InterruptCheck interrupt;                       // lock held
//   auto r = without_gil([&] { CancelScope c(interrupt.hook()); ... });
//   if (PyObject* raised = interrupt.finish(r.ok())) return raised;
#pragma once

#include "base/cancel.h"
#include "python/py.h"

namespace dadavid::python {

class InterruptCheck {
 public:
  // Called with the interpreter lock held.
  InterruptCheck();
  CancelHook hook() { return hook_; }
  // With the lock held again, after the work: whether the handler's
  // exception is to be returned (the work then failed). Work that succeeded
  // although a handler raised meanwhile (its last poll came before its
  // commit) keeps its result: the exception is dropped and the interrupt
  // noted again, to be raised where the interpreter next checks.
  bool finish(bool work_succeeded);

 private:
  static bool pending(void* context);
  CancelHook hook_;
  bool raised_ = false;
};

}  // namespace dadavid::python
