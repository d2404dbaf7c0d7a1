// An open LMDB environment, shared by reference count, and its open.
//
// A directory is open at most once per process: `open_env` refuses one that
// the registry (registry.h) lists, whatever form of its path is given,
// because LMDB forbids a second open. The environment leaves the registry
// when its last reference is released.
//
// Every transaction passes the environment's gate (txn_gate.h), which lets
// `adopt_map_size` replace the memory map when another process has grown the
// database past it. An environment inherited by a forked child is never
// touched there: `in_this_process` is false and every use is refused.
#pragma once

#include <lmdb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "core/lmdb/lmdb_error.h"

namespace dadavid::core::lmdb {

class TxnGate;

struct EnvOptions {
  uint64_t map_size = 0;  // bytes; 0 keeps LMDB's choice
  unsigned max_dbs = 0;
  unsigned flags = 0;
  mdb_mode_t mode = 0600;
};

class Env {
 public:
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  MDB_env* raw() const { return env_; }
  // A process-unique number; database handles carry it so a handle can be
  // checked against the environment of the transaction it is used with.
  uint64_t identity() const { return identity_; }
  const std::string& path() const { return path_; }
  // False in a forked child that inherited the environment.
  bool in_this_process() const;
  // The longest key LMDB stores (511 bytes in its default build).
  size_t max_key_size() const { return max_key_size_; }

  // The id of the newest committed transaction, by any process: a read of
  // the meta pages, with no transaction and no lock.
  uint64_t last_txn_id() const;

  TxnGate& gate() const { return *gate_; }
  // Takes over the map size that another process recorded, once no
  // transaction of this process is open on the environment. Fails with
  // MDB_MAP_RESIZED when that moment does not come (this thread holds a
  // transaction, or others stay open too long).
  Result<void, LmdbError> adopt_map_size() const;

 private:
  friend Result<std::shared_ptr<Env>, LmdbError> open_env(const std::string&, const EnvOptions&);
  Env(MDB_env* env, std::string path, uint64_t identity, uint64_t generation);

  MDB_env* env_;
  std::string path_;  // canonical
  uint64_t identity_;
  uint64_t generation_;  // the fork generation it was opened in
  size_t max_key_size_;
  std::unique_ptr<TxnGate> gate_;
};

// A consistent copy of the data file as of one read transaction, written to
// `fd` (`mdb_env_copyfd2` with `flags`). The copy's transaction passes the
// gate like any other and, like them, adopts a grown map once.
Result<void, LmdbError> copy_to_fd(const Env& env, int fd, unsigned flags);

// Whether the file system holding `fd` has no room left for a few pages:
// LMDB reports a page write that a full disk cut short as EIO, which is
// then reported as ENOSPC instead.
bool out_of_space(int fd);

// Opens the environment in `dir` (which must exist). Fails with the
// already-open form when this process holds the directory open, and with
// the truncated-file text when the data file is shorter than the pages its
// newest meta page records (reading those pages would kill the process).
Result<std::shared_ptr<Env>, LmdbError> open_env(const std::string& dir, const EnvOptions& opts);

}  // namespace dadavid::core::lmdb
