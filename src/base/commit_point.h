// The point of no return of a call's work: every commit (a write
// transaction's, the rename that puts a backup or an export in place) asks
// here whether to stop first. A stop asked for up to here leaves nothing;
// from here on the work runs to its end and the call returns its result
// (base/cancel.h). Work made of several commits that may stop between them
// asks again before each further one.
#pragma once

#include "base/cancel.h"
#include "base/test_point.h"

namespace dadavid {

// True when the work is to stop now, before its commit.
inline bool stop_before_commit() {
  test_point("commit.before");
  if (cancel_at_commit()) return true;
  test_point("commit.begun");
  return false;
}

// Before a further commit of work that may stop between its commits (the
// next statement of a multi-statement text): true when the work is to stop
// before it, the commits before staying done.
inline bool stop_between_commits() {
  cancel_reopen();
  test_point("commit.next");
  return cancel_requested_now();
}

}  // namespace dadavid
