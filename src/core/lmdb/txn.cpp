// Transaction and cursor calls with their error conversions.
#include "core/lmdb/txn.h"

#include <cerrno>

#include "core/lmdb/env.h"
#include "core/lmdb/txn_gate.h"

namespace dadavid::core::lmdb {

// Drops what this object still holds before taking over the other's transaction. Without that the
// old LMDB transaction would stay open and its gate count would never fall, so a later remap would
// run out of patience. The source is left with a null `txn_`, so its destructor does nothing.
Txn& Txn::operator=(Txn&& o) noexcept {
  if (this != &o) {
    // Has to run before `env_` is replaced, because it leaves the gate through the old
    // environment.
    abort();
    env_ = std::move(o.env_);
    txn_ = o.txn_;
    borrowed_ = o.borrowed_;
    wrote_ = o.wrote_;
    o.txn_ = nullptr;
  }
  return *this;
}

// The gate is entered before LMDB is asked, so a remap can never start between the two, and each
// failed attempt leaves it again. On success the count stays until `commit` or `abort` gives it
// back.
LmdbResult<Txn> Txn::begin(const std::shared_ptr<Env>& env, unsigned flags) {
  if (!env->in_this_process()) return err(LmdbError::forked());
  TxnGate& gate = env->gate();
  Txn t;
  // Once more after adopting a map that another process has grown; a second
  // refusal (the map grew again meanwhile) is reported.
  for (int attempt = 0;; ++attempt) {
    gate.enter();
    int rc = mdb_txn_begin(env->raw(), nullptr, flags, &t.txn_);
    if (rc == 0) break;
    // `t` is destroyed on the error returns below while its `env_` is still null; a leftover
    // pointer would make `abort` act on a transaction that never began.
    t.txn_ = nullptr;
    // Must precede `adopt_map_size`: the gate refuses a remap to a thread that is itself still
    // counted.
    gate.leave();
    if (rc != MDB_MAP_RESIZED || attempt > 0) return err(LmdbError::from_code(rc));
    DADAVID_TRY(env->adopt_map_size());
  }
  t.env_ = env;
  return t;
}

LmdbResult<Txn> Txn::begin_read(const std::shared_ptr<Env>& env) {
  return begin(env, MDB_RDONLY);
}
LmdbResult<Txn> Txn::begin_write(const std::shared_ptr<Env>& env) {
  return begin(env, 0);
}

// Does not enter the gate, since the owner's count already covers the transaction. The view has
// its own `wrote_` mark, which starts false even if the owner has written.
Txn Txn::borrow(const Txn& owner) {
  Txn t;
  t.env_ = owner.env_;
  t.txn_ = owner.txn_;
  t.borrowed_ = true;
  return t;
}

// Whatever LMDB answers, the transaction is over afterwards: `txn_` is cleared first, so the
// destructor cannot abort freed memory. `env_` and `wrote_` stay readable. An ended or borrowed
// transaction gets EINVAL as a system error.
LmdbResult<void> Txn::commit() {
  if (!txn_ || borrowed_) return err(LmdbError::from_code(EINVAL));
  MDB_txn* t = txn_;
  txn_ = nullptr;
  // mdb_txn_commit frees the transaction even when it fails.
  int rc = mdb_txn_commit(t);
  // Only after LMDB is done with the map, and on failure too, or the count would stay raised for
  // good.
  env_->gate().leave();
  if (rc == EIO) {
    mdb_filehandle_t fd;
    if (mdb_env_get_fd(env_->raw(), &fd) == 0 && out_of_space(fd)) rc = ENOSPC;
  }
  if (rc) return err(LmdbError::from_code(rc));
  return {};
}

// May be called repeatedly, and after `commit`, since a null `txn_` makes it a no-op. A borrowed
// view only forgets its pointer; freeing the transaction and leaving the gate are the owner's
// part.
void Txn::abort() {
  if (txn_ && borrowed_) {
    txn_ = nullptr;
  } else if (txn_) {
    mdb_txn_abort(txn_);
    txn_ = nullptr;
    env_->gate().leave();
  }
}

// Needs an active transaction. A null name means LMDB's unnamed main database. The result is
// stamped with the environment's identity, which `check` compares later.
LmdbResult<Dbi> Txn::open_dbi(const char* name, unsigned flags) {
  MDB_dbi d;
  if (int rc = mdb_dbi_open(txn_, name, flags, &d)) return err(LmdbError::from_code(rc));
  return Dbi{env_->identity(), d};
}

LmdbResult<MDB_dbi> Txn::check(Dbi dbi) const {
  // A handle of another environment is a programming error; refusing it
  // keeps it from reading or writing an unrelated database.
  if (!txn_ || dbi.env_identity != env_->identity()) return err(LmdbError::from_code(MDB_BAD_DBI));
  return dbi.dbi;
}

LmdbResult<uint64_t> Txn::entry_count(Dbi dbi) const {
  MDB_dbi d = DADAVID_TRY(check(dbi));
  MDB_stat st;
  if (int rc = mdb_stat(txn_, d, &st)) return err(LmdbError::from_code(rc));
  return uint64_t{st.ms_entries};
}

LmdbResult<std::optional<std::string_view>> Txn::get(Dbi dbi, std::string_view key) const {
  MDB_dbi d = DADAVID_TRY(check(dbi));
  MDB_val k = to_val(key), v;
  int rc = mdb_get(txn_, d, &k, &v);
  if (rc == MDB_NOTFOUND) return std::optional<std::string_view>{};
  if (rc) return err(LmdbError::from_code(rc));
  // A stored value of length zero gives an engaged optional holding an empty view, which differs
  // from an absent key.
  return std::optional<std::string_view>{from_val(v)};
}

LmdbResult<void> Txn::put(Dbi dbi, std::string_view key, std::string_view value, unsigned flags) {
  MDB_dbi d = DADAVID_TRY(check(dbi));
  MDB_val k = to_val(key), v = to_val(value);
  if (int rc = mdb_put(txn_, d, &k, &v, flags)) return err(LmdbError::from_code(rc));
  wrote_ = true;
  return {};
}

LmdbResult<bool> Txn::del(Dbi dbi, std::string_view key) {
  MDB_dbi d = DADAVID_TRY(check(dbi));
  MDB_val k = to_val(key);
  int rc = mdb_del(txn_, d, &k, nullptr);
  // Leaves `wrote_` alone, so a transaction whose deletes all missed does not count as having
  // written.
  if (rc == MDB_NOTFOUND) return false;
  if (rc) return err(LmdbError::from_code(rc));
  wrote_ = true;
  return true;
}

// LMDB ignores the data argument in a database without sorted duplicates, so there the key goes
// whatever `data` says.
LmdbResult<bool> Txn::del(Dbi dbi, std::string_view key, std::string_view data) {
  MDB_dbi d = DADAVID_TRY(check(dbi));
  MDB_val k = to_val(key), v = to_val(data);
  int rc = mdb_del(txn_, d, &k, &v);
  if (rc == MDB_NOTFOUND) return false;
  if (rc) return err(LmdbError::from_code(rc));
  wrote_ = true;
  return true;
}

Cursor& Cursor::operator=(Cursor&& o) noexcept {
  if (this != &o) {
    // LMDB itself frees the cursors of a write transaction when it ends, so such a cursor must be
    // closed or replaced before then.
    if (cur_) mdb_cursor_close(cur_);
    cur_ = o.cur_;
    wrote_ = o.wrote_;
    o.cur_ = nullptr;
  }
  return *this;
}

LmdbResult<Cursor> Cursor::open(const Txn& txn, Dbi dbi) {
  MDB_dbi d = DADAVID_TRY(txn.check(dbi));
  Cursor c;
  if (int rc = mdb_cursor_open(txn.raw(), d, &c.cur_)) {
    // Keeps the destructor of `c` from closing a cursor that was never opened.
    c.cur_ = nullptr;
    return err(LmdbError::from_code(rc));
  }
  c.wrote_ = &txn.wrote_;
  return c;
}

// On false or an error both arguments keep what the caller passed in.
LmdbResult<bool> Cursor::get(MDB_cursor_op op, std::string_view& key, std::string_view& value) {
  MDB_val k = to_val(key), v = to_val(value);
  int rc = mdb_cursor_get(cur_, &k, &v, op);
  if (rc == MDB_NOTFOUND) return false;
  if (rc) return err(LmdbError::from_code(rc));
  key = from_val(k);
  value = from_val(v);
  return true;
}

LmdbResult<void> Cursor::put(std::string_view key, std::string_view value, unsigned flags) {
  MDB_val k = to_val(key), v = to_val(value);
  if (int rc = mdb_cursor_put(cur_, &k, &v, flags)) return err(LmdbError::from_code(rc));
  *wrote_ = true;
  return {};
}

LmdbResult<void> Cursor::put_multiple(std::string_view key, const void* items, size_t size,
                                      size_t count, unsigned flags) {
  MDB_val k = to_val(key);
  // MDB_MULTIPLE takes two values: the first gives the size of one item and the start of the
  // array, the second the item count. Three items of 8 bytes become sizes 8 and 3.
  MDB_val v[2];
  v[0].mv_size = size;
  v[0].mv_data = const_cast<void*>(items);
  v[1].mv_size = count;
  v[1].mv_data = nullptr;
  // Without an error every item was put.
  if (int rc = mdb_cursor_put(cur_, &k, v, flags | MDB_MULTIPLE))
    return err(LmdbError::from_code(rc));
  *wrote_ = true;
  return {};
}

LmdbResult<PrefixCursor> PrefixCursor::open(const Txn& txn, Dbi dbi, std::string prefix,
                                            std::string start) {
  PrefixCursor pc;
  pc.cur_ = DADAVID_TRY(Cursor::open(txn, dbi));
  // Copies `prefix` when no start is given, so it must come before the move below.
  pc.start_ = start.empty() ? prefix : std::move(start);
  pc.prefix_ = std::move(prefix);
  return pc;
}

// The first call seeks the first key not less than `start_`, later ones step on. With prefix "ab"
// and keys "aa", "ab1", "ab2", "b" it yields "ab1" and "ab2", then false at "b". After that false,
// `key` may hold the key beyond the prefix.
LmdbResult<bool> PrefixCursor::next(std::string_view& key, std::string_view& value) {
  bool found;
  if (started_) {
    found = DADAVID_TRY(cur_.get(MDB_NEXT, key, value));
  } else {
    started_ = true;
    // LMDB refuses an empty key, so an empty prefix starts at the first key.
    key = start_;
    found = DADAVID_TRY(cur_.get(start_.empty() ? MDB_FIRST : MDB_SET_RANGE, key, value));
  }
  return found && key.substr(0, prefix_.size()) == prefix_;
}

}  // namespace dadavid::core::lmdb
