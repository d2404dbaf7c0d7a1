// The write scope: the discipline every writing statement runs under. It
// holds the handle's reentrant writer lock, one LMDB write transaction with
// an empty `WriteDelta` (a `core::GraphWriteTxn`), installed as the thread's
// read view (core/store/read_snapshot.h) so that every read of the body sees
// what the body has written so far, and, when the statement asks for it, a
// fresh write overlay of the evaluation context. Closing it
// either commits and then publishes the changes in order (write generation,
// property-column caches, pending CSR delta, rebuild trigger; all still
// under the writer lock), or aborts and publishes nothing.
//
//   auto scope = DADAVID_TRY(WriteScope::open(handle, ContextReset::Reset));
//   auto body = run_body(scope.txn());        // a text on failure
//   if (!body.ok()) return scope.fail(std::move(body).error());
//   DADAVID_TRY(scope.commit());              // storage error on failure
//
// or, the same in one call, `run_write_scope(handle, reset, body)`.
//
// Rules:
// - A scope is closed on the thread that opened it: the transaction and the
//   overlay belong to that thread. Dropping an open scope aborts it.
// - The overlay saved at the open is put back before the commit or abort,
//   on every path, so nothing of a failed statement lingers in the thread's
//   context and an enclosing overlay is back when an inner scope closes.
// - One thread holds at most one open scope: LMDB admits one write
//   transaction, and a second begin on the same thread would wait on itself.
//   Opening another fails instead.
//
// Errors are `CoreError`s: storage for the begin and the commit, and a
// body's failure text carried as invalid argument, which
// `core_error_to_message` (query_errors.h) gives back unchanged.
//
// Not here: which statement opens a scope and whether it resets (the
// dispatcher and the runners decide).
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/snapshot/publish.h"
#include "core/store/graph_write_txn.h"

namespace dadavid::cypher {

// Whether the scope installs an empty write overlay for its body.
enum class ContextReset : bool { Keep = false, Reset = true };

class WriteScope {
 public:
  static core::CoreResult<WriteScope> open(const core::GraphHandle& h, ContextReset reset);

  WriteScope(WriteScope&&) noexcept;
  WriteScope& operator=(WriteScope&&) = delete;
  WriteScope(const WriteScope&) = delete;
  ~WriteScope();

  // The open transaction's context; stable for the scope's life.
  core::GraphWriteTxn& txn();
  bool is_open() const;

  // Restores the context and commits; after a successful commit publishes
  // and releases the lock. A failed commit publishes nothing and gives the
  // storage error; a stop asked for up to the commit aborts instead, with
  // the cancelled message (base/commit_point.h). `rebuild` tells whether
  // the caller rebuilds the snapshot right after, so that no background
  // rebuild starts.
  core::CoreResult<void> commit(core::RebuildAfter rebuild = core::RebuildAfter::Background);
  // Restores the context, aborts, releases the lock; nothing is published.
  void abort();
  // `abort`, then the failure text as the invalid-argument error.
  Unexpected<core::CoreError> fail(std::string text);

 private:
  struct State;
  explicit WriteScope(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// Opens a scope, runs `body(core::GraphWriteTxn&)`, which returns a
// `Result<T, std::string>`, and commits on success or aborts on failure.
template <class F>
auto run_write_scope(const core::GraphHandle& h, ContextReset reset, F&& body)
    -> core::CoreResult<typename std::invoke_result_t<F, core::GraphWriteTxn&>::value_type> {
  WriteScope scope = DADAVID_TRY(WriteScope::open(h, reset));
  auto result = body(scope.txn());
  if (!result.ok()) return scope.fail(std::move(result).error());
  DADAVID_TRY(scope.commit());
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
    return {};
  } else {
    return std::move(result).value();
  }
}

}  // namespace dadavid::cypher
