// Environment open and close, and the registry of open directories.
#include "core/lmdb/env.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace dadavid::core::lmdb {

namespace {

struct Registry {
  std::shared_mutex mutex;
  std::set<std::string> open_paths;
};

// Leaked on purpose: a background thread may release the last environment
// reference after static destructors have run.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::atomic<uint64_t> next_identity{1};

Result<std::string, LmdbError> canonical_path(const std::string& dir) {
  char buf[PATH_MAX];
  if (!::realpath(dir.c_str(), buf)) return err(LmdbError::system(errno));
  return std::string(buf);
}

}  // namespace

Env::~Env() {
  mdb_env_close(env_);
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  r.open_paths.erase(path_);
}

Result<std::shared_ptr<Env>, LmdbError> open_env(const std::string& dir, const EnvOptions& opts) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  std::string path = DADAVID_TRY(canonical_path(dir));
  if (r.open_paths.count(path)) return err(LmdbError::already_open());

  MDB_env* env = nullptr;
  if (int rc = mdb_env_create(&env)) return err(LmdbError::from_code(rc));
  long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0 && opts.map_size % static_cast<uint64_t>(page) != 0) {
    mdb_env_close(env);
    return err(LmdbError::system(EINVAL, "map size (" + std::to_string(opts.map_size) +
                                             ") must be a multiple of the system page size (" +
                                             std::to_string(page) + ")"));
  }
  int rc = mdb_env_set_mapsize(env, static_cast<size_t>(opts.map_size));
  if (rc == 0 && opts.max_dbs) rc = mdb_env_set_maxdbs(env, opts.max_dbs);
  if (rc == 0) rc = mdb_env_open(env, path.c_str(), opts.flags, opts.mode);
  if (rc != 0) {
    mdb_env_close(env);
    return err(LmdbError::from_code(rc));
  }
  r.open_paths.insert(path);
  uint64_t id = next_identity.fetch_add(1, std::memory_order_relaxed);
  return std::shared_ptr<Env>(new Env(env, std::move(path), id));
}

}  // namespace dadavid::core::lmdb
