// A temporary database whose writes go through the same after-commit
// publication as the real write paths (writer lock held around the
// transaction and `publish_write`), plus a thread starter that tests can
// hold back, refuse or count.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "core/snapshot/publish.h"
#include "core/store/write_frame.h"
#include "core/store/writes.h"
#include "temp_db.h"

namespace dadavid::core::testing {

// Replaces a state's thread starter. Held mode keeps each body for the test
// to run on its own thread; otherwise bodies go to the real starter.
class StarterProbe {
 public:
  enum class Mode { Hold, Real, Refuse };

  void install(SnapshotState& st, Mode mode) {
    st.start_thread = [this, mode](std::function<void()> body) {
      std::lock_guard lock(mutex_);
      ++starts_;
      if (mode == Mode::Refuse) return false;
      if (mode == Mode::Real) return start_detached_thread(std::move(body));
      held_.push_back(std::move(body));
      return true;
    };
  }
  int starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  // Runs the held bodies in order on the calling thread.
  void run_held() {
    std::vector<std::function<void()>> bodies;
    {
      std::lock_guard lock(mutex_);
      bodies.swap(held_);
    }
    for (auto& b : bodies) b();
  }

 private:
  std::mutex mutex_;
  int starts_ = 0;
  std::vector<std::function<void()>> held_;
};

class SnapshotDb : public TempDb {
 protected:
  SnapshotState& state() { return *handle_->snapshot; }

  // One committed write: `body(txn, delta)` returns its change count.
  template <class F>
  void commit(F&& body) {
    std::lock_guard lock(*handle_->write_lock);
    WriteDelta delta;
    auto count = run_write(*handle_, [&](lmdb::Txn& t) { return body(t, delta); });
    ASSERT_TRUE(count.ok()) << count.error().message();
    publish_write(*handle_, delta, *count);
  }

  NodeId add_node(std::vector<std::string> labels = {}) {
    NodeId id = 0;
    commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
      id = DADAVID_TRY(insert_node(s(), t, labels, json::Value::empty_object()));
      d.new_nodes.push_back(id);
      return 1;
    });
    return id;
  }

  EdgeId add_edge(NodeId a, NodeId b, std::string type = "T",
                  json::Value props = json::Value::empty_object()) {
    EdgeId id = 0;
    commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
      id = DADAVID_TRY(insert_edge(s(), t, a, b, type, props));
      d.added_edges.emplace_back(a, b);
      d.new_edges.push_back(id);
      return 1;
    });
    return id;
  }

  void delete_edge(EdgeId e) {
    commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
      auto ends = DADAVID_TRY(remove_edge(s(), t, e));
      if (ends) d.removed_edges.push_back(*ends);
      return ends ? 1 : 0;
    });
  }

  void delete_node(NodeId n) {
    commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
      DADAVID_TRY(remove_node(s(), t, n));
      d.needs_full_rebuild = true;
      return 1;
    });
  }

  // Counts `n` written items without storing anything.
  void note(uint64_t n) {
    std::lock_guard lock(*handle_->write_lock);
    publish_write(*handle_, WriteDelta{}, n);
  }
};

}  // namespace dadavid::core::testing
