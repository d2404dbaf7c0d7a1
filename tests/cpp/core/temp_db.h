// A fresh database in a temporary directory per test, with helpers to run a
// write transaction and to look at raw stored bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/graph_handle.h"
#include "core/lmdb/txn.h"

namespace dadavid::core::testing {

inline std::string make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dadavid-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr);
  return tmpl;
}

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

class TempDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    auto h = open_graph(dir_);
    ASSERT_TRUE(h.ok()) << h.error().message();
    handle_ = *h;
  }
  void TearDown() override {
    handle_.reset();
    std::filesystem::remove_all(dir_);
  }

  const GraphStorage& s() const { return *handle_->storage; }

  // Runs `f` in a write transaction; commits when it succeeds, else aborts.
  // One write transaction at a time: `f` must not call helpers that write.
  template <class F>
  auto write(F&& f) {
    lmdb::Txn txn = lmdb::Txn::begin_write(handle_->storage->env).value();
    auto r = f(txn);
    if (r.ok()) {
      EXPECT_TRUE(txn.commit().ok());
    }
    return r;
  }

  // The same, for writes that must succeed.
  template <class F>
  void must_write(F&& f) {
    auto r = write(std::forward<F>(f));
    EXPECT_TRUE(r.ok()) << r.error().message();
  }

  std::optional<std::string> raw(lmdb::Dbi db, const std::string& key) const {
    lmdb::Txn txn = lmdb::Txn::begin_read(handle_->storage->env).value();
    auto v = txn.get(db, key).value();
    if (!v) return std::nullopt;
    return std::string(*v);
  }

  void put_raw(lmdb::Dbi db, const std::string& key, const std::string& value) {
    lmdb::Txn txn = lmdb::Txn::begin_write(handle_->storage->env).value();
    ASSERT_TRUE(txn.put(db, key, value).ok());
    ASSERT_TRUE(txn.commit().ok());
  }

  // Number of keys (or duplicates) in a database starting with `prefix`.
  size_t count_prefix(lmdb::Dbi db, const std::string& prefix) const {
    lmdb::Txn txn = lmdb::Txn::begin_read(handle_->storage->env).value();
    auto cur = lmdb::PrefixCursor::open(txn, db, prefix).value();
    std::string_view k, v;
    size_t n = 0;
    while (cur.next(k, v).value()) ++n;
    return n;
  }

  std::string dir_;
  std::shared_ptr<GraphHandle> handle_;
};

}  // namespace dadavid::core::testing
