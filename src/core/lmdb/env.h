// An open LMDB environment, shared by reference count, and the process-wide
// registry that refuses a second open of a directory while it is open.
//
// The registry matters because LMDB forbids opening one environment twice in
// a process: the second open would silently break the first one's locks.
// Directories are compared by their canonical path, so symbolic links and
// relative forms name the same environment.
#pragma once

#include <lmdb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "core/lmdb/lmdb_error.h"

namespace dadavid::core::lmdb {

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

 private:
  friend Result<std::shared_ptr<Env>, LmdbError> open_env(const std::string&, const EnvOptions&);
  Env(MDB_env* env, std::string path, uint64_t identity)
      : env_(env), path_(std::move(path)), identity_(identity) {}

  MDB_env* env_;
  std::string path_;  // canonical
  uint64_t identity_;
};

// Opens the environment in `dir` (which must exist). Fails with the
// already-open form when this process holds the directory open.
Result<std::shared_ptr<Env>, LmdbError> open_env(const std::string& dir, const EnvOptions& opts);

}  // namespace dadavid::core::lmdb
