// RAII transactions and cursors over an `Env`, and database handles that
// remember which environment they belong to.
//
// Keys and values are passed as string_views. Values returned by `get` and
// cursor steps point into LMDB's memory map and stay valid only until the
// transaction ends or, in a write transaction, the next write.
//
// A transaction ends on the thread that began it (the environment's gate
// counts per thread). A begin refused because another process grew the map
// adopts the new map and tries once more; an environment that a forked
// child inherited refuses every begin.
//
// A borrowed `Txn` (`borrow`) reads through another's transaction without
// owning it: ending it leaves the owner's transaction open. It serves the
// reads of one query, which all go through the query's one transaction, and
// the reads of a write statement, which go through the statement's own.
#pragma once

#include <lmdb.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/lmdb/env.h"
#include "core/lmdb/lmdb_error.h"

namespace dadavid::core::lmdb {

struct Dbi {
  uint64_t env_identity = 0;
  MDB_dbi dbi = 0;
};

template <class T>
using LmdbResult = Result<T, LmdbError>;

inline MDB_val to_val(std::string_view s) {
  return MDB_val{s.size(), const_cast<char*>(s.data())};
}
inline std::string_view from_val(const MDB_val& v) {
  return {static_cast<const char*>(v.mv_data), v.mv_size};
}

class Txn {
 public:
  Txn() = default;
  Txn(Txn&& o) noexcept
      : env_(std::move(o.env_)), txn_(o.txn_), borrowed_(o.borrowed_), wrote_(o.wrote_) {
    o.txn_ = nullptr;
  }
  Txn& operator=(Txn&& o) noexcept;
  ~Txn() { abort(); }

  static LmdbResult<Txn> begin_read(const std::shared_ptr<Env>& env);
  static LmdbResult<Txn> begin_write(const std::shared_ptr<Env>& env);
  // A view of the active transaction `owner` (read or write), which must
  // outlive it. Only reads go through it.
  static Txn borrow(const Txn& owner);

  LmdbResult<void> commit();
  void abort();
  bool active() const { return txn_ != nullptr; }
  bool borrowed() const { return borrowed_; }
  // The id of the state it reads: the last committed transaction when a
  // read began, one more than that for a write.
  uint64_t id() const { return mdb_txn_id(txn_); }
  MDB_txn* raw() const { return txn_; }
  const std::shared_ptr<Env>& env() const { return env_; }
  // Whether a write through it (a put, a delete that removed something,
  // a cursor put) succeeded; stays readable after the commit. LMDB commits
  // a write transaction that changed nothing without using up a
  // transaction id, so only one that wrote gets the id it was begun with.
  bool wrote() const { return wrote_; }

  LmdbResult<Dbi> open_dbi(const char* name, unsigned flags);

  // Absent keys give an empty optional, never an error.
  LmdbResult<std::optional<std::string_view>> get(Dbi dbi, std::string_view key) const;
  LmdbResult<void> put(Dbi dbi, std::string_view key, std::string_view value, unsigned flags = 0);
  // Deletes the key (all duplicates) or, with `data`, one duplicate. Returns
  // whether something was deleted; absence is not an error.
  LmdbResult<bool> del(Dbi dbi, std::string_view key);
  LmdbResult<bool> del(Dbi dbi, std::string_view key, std::string_view data);

  LmdbResult<MDB_dbi> check(Dbi dbi) const;
  // The number of entries (duplicates counted) the database holds as this
  // transaction sees it; a size hint for a read of all of them.
  LmdbResult<uint64_t> entry_count(Dbi dbi) const;

 private:
  static LmdbResult<Txn> begin(const std::shared_ptr<Env>& env, unsigned flags);
  std::shared_ptr<Env> env_;
  MDB_txn* txn_ = nullptr;
  bool borrowed_ = false;
  // Set by the cursors opened in it as well.
  mutable bool wrote_ = false;
  friend class Cursor;
};

class Cursor {
 public:
  Cursor() = default;
  Cursor(Cursor&& o) noexcept : cur_(o.cur_), wrote_(o.wrote_) { o.cur_ = nullptr; }
  Cursor& operator=(Cursor&& o) noexcept;
  ~Cursor() {
    if (cur_) mdb_cursor_close(cur_);
  }

  static LmdbResult<Cursor> open(const Txn& txn, Dbi dbi);

  // One cursor step. Returns false at the end (MDB_NOTFOUND). `key` is an in
  // argument for positioning ops (MDB_SET, MDB_SET_RANGE, MDB_GET_BOTH) and
  // receives the current key; `value` likewise.
  LmdbResult<bool> get(MDB_cursor_op op, std::string_view& key, std::string_view& value);
  LmdbResult<bool> get(MDB_cursor_op op) {
    std::string_view k, v;
    return get(op, k, v);
  }
  // Puts through the cursor, which is left at the new item. Fails with
  // MDB_KEYEXIST when MDB_APPEND (MDB_APPENDDUP) is asked for and the key
  // (duplicate) does not sort after the last one.
  LmdbResult<void> put(std::string_view key, std::string_view value, unsigned flags = 0);
  // Puts `count` duplicates of `size` bytes each, laid out one after the
  // other in `items`, under `key` of a fixed-size duplicate database in one
  // call (MDB_MULTIPLE, with `flags` beside it): one descent of the tree for
  // them all. The items are sorted ascending when MDB_APPENDDUP is asked
  // for; MDB_KEYEXIST then means nothing was put.
  LmdbResult<void> put_multiple(std::string_view key, const void* items, size_t size, size_t count,
                                unsigned flags = 0);

 private:
  MDB_cursor* cur_ = nullptr;
  // The `wrote` mark of the transaction it was opened in; a cursor is used
  // only while that transaction stays where it is.
  bool* wrote_ = nullptr;
};

// Walks the keys (and, in sorted-duplicate databases, every duplicate) that
// start with a prefix, in key order:
//   auto cur = PrefixCursor::open(txn, dbi, prefix);
//   while (cur.next(key, value)) { ... }
class PrefixCursor {
 public:
  // `start`, when given, is where the walk begins inside the prefix.
  static LmdbResult<PrefixCursor> open(const Txn& txn, Dbi dbi, std::string prefix,
                                       std::string start = {});
  // False once the keys no longer start with the prefix.
  LmdbResult<bool> next(std::string_view& key, std::string_view& value);

 private:
  Cursor cur_;
  std::string prefix_;
  std::string start_;
  bool started_ = false;
};

}  // namespace dadavid::core::lmdb
