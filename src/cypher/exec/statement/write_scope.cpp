// The write scope's open and close.
#include "cypher/exec/statement/write_scope.h"

#include <mutex>
#include <optional>

#include "base/commit_point.h"
#include "core/commit_sync.h"
#include "core/overlay/write_overlay.h"
#include "core/snapshot/publish.h"
#include "core/store/read_snapshot.h"
#include "cypher/eval/eval_context.h"

namespace dadavid::cypher {
namespace {

// Whether this thread holds an open scope's transaction. A nested begin
// would wait on LMDB's writer mutex, which this thread itself holds; it is
// refused instead.
thread_local bool t_scope_open = false;

}  // namespace

struct WriteScope::State {
  std::unique_lock<std::recursive_mutex> lock;
  core::GraphWriteTxn w;
  // From the begin until the publication is done (declared after `w`, so
  // it ends before the transaction's storage goes).
  std::optional<core::OwnWrite> own;
  // The transaction as the thread's read view while the body runs: every
  // read of the statement sees what its earlier clauses wrote.
  std::optional<core::WriteViewScope> view;
  std::optional<core::WriteOverlayPtr> saved;  // present when the open reset it

  // Puts the read view and the overlay of before the open back, once.
  void restore_context() {
    view.reset();
    if (saved) {
      set_eval_context(std::move(*saved));
      saved.reset();
    }
  }
  // Ends the transaction (aborting it unless committed) and the lock.
  void close() {
    view.reset();
    w.txn.abort();
    own.reset();
    t_scope_open = false;
    if (lock.owns_lock()) lock.unlock();
  }
};

WriteScope::WriteScope(std::unique_ptr<State> s) : state_(std::move(s)) {}
WriteScope::WriteScope(WriteScope&&) noexcept = default;

WriteScope::~WriteScope() {
  if (is_open()) abort();
}

core::CoreResult<WriteScope> WriteScope::open(const core::GraphHandle& h, ContextReset reset) {
  if (t_scope_open)
    return err(core::CoreError::invalid_argument(
        "internal error: a write statement started inside another one on the same thread"));
  auto s = std::make_unique<State>();
  s->lock = std::unique_lock(*h.write_lock);
  auto txn = core::begin_write(h.store());
  if (!txn.ok()) return err(core::CoreError(txn.error()));  // the lock goes with `s`
  s->w.txn = std::move(txn).value();
  s->w.handle = &h;
  s->own.emplace(h, s->w.txn);
  s->view.emplace(s->w.txn);
  t_scope_open = true;
  if (reset == ContextReset::Reset) s->saved = reset_eval_context();
  return WriteScope(std::move(s));
}

core::GraphWriteTxn& WriteScope::txn() {
  return state_->w;
}

bool WriteScope::is_open() const {
  return state_ && state_->w.txn.active();
}

core::CoreResult<void> WriteScope::commit(core::RebuildAfter rebuild) {
  State& s = *state_;
  // A stop asked for up to here leaves nothing; past it the statement
  // commits and the call returns its result.
  if (stop_before_commit()) return fail(std::string(kCancelledMessage));
  s.restore_context();
  auto committed = s.w.txn.commit();
  if (!committed.ok()) {
    s.close();
    return err(core::CoreError(committed.error()));
  }
  // Still under the writer lock, so publications follow commit order.
  core::publish_write(*s.w.handle, s.w.delta, s.w.change_count, rebuild);
  s.own->committed(s.w.txn);
  s.close();
  return {};
}

void WriteScope::abort() {
  State& s = *state_;
  s.restore_context();
  s.close();
}

Unexpected<core::CoreError> WriteScope::fail(std::string text) {
  abort();
  return err(core::CoreError::invalid_argument(std::move(text)));
}

}  // namespace dadavid::cypher
