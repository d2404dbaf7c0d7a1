// Environment open and close, and the adoption of a map grown elsewhere.
#include "core/lmdb/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "core/lmdb/registry.h"
#include "core/lmdb/txn_gate.h"

namespace dadavid::core::lmdb {

namespace {

std::atomic<uint64_t> next_identity{1};

Result<std::string, LmdbError> canonical_path(const std::string& dir) {
  char buf[PATH_MAX];
  if (!::realpath(dir.c_str(), buf)) return err(LmdbError::system(errno));
  return std::string(buf);
}

// The identities of the open environment's two files.
Result<EnvFiles, LmdbError> env_files(MDB_env* env, const std::string& path, unsigned flags) {
  mdb_filehandle_t fd;
  if (int rc = mdb_env_get_fd(env, &fd)) return err(LmdbError::from_code(rc));
  struct stat data;
  if (::fstat(fd, &data) != 0) return err(LmdbError::system(errno));
  auto lock = file_id((flags & MDB_NOSUBDIR) ? path + "-lock" : path + "/lock.mdb");
  if (!lock) return err(LmdbError::system(errno));
  return EnvFiles{{data.st_dev, data.st_ino}, *lock};
}

// A data file cut short (a partial copy, a truncation) opens without
// complaint, and the first read of a page past its end kills the process
// with SIGBUS. The newest meta page says how far the pages go.
Result<void, LmdbError> check_length(MDB_env* env, const std::string& path) {
  mdb_filehandle_t fd;
  MDB_envinfo info;
  MDB_stat st;
  struct stat file;
  if (int rc = mdb_env_get_fd(env, &fd)) return err(LmdbError::from_code(rc));
  if (int rc = mdb_env_info(env, &info)) return err(LmdbError::from_code(rc));
  if (int rc = mdb_env_stat(env, &st)) return err(LmdbError::from_code(rc));
  if (::fstat(fd, &file) != 0) return err(LmdbError::system(errno));
  const uint64_t pages = uint64_t{info.me_last_pgno} + 1;
  const uint64_t needed = pages * st.ms_psize;
  const auto size = static_cast<uint64_t>(file.st_size);
  if (size >= needed) return {};
  return err(LmdbError::system(
      EIO, "the data file of " + path + " is truncated: it records " + std::to_string(pages) +
               " pages of " + std::to_string(st.ms_psize) + " bytes (" + std::to_string(needed) +
               " bytes) but has " + std::to_string(size) + " bytes"));
}

// LMDB maps its lock file after growing it with ftruncate, which allocates
// nothing: on a full file system the first touch of a page then kills the
// process with SIGBUS. The blocks are reserved first (beyond the file's
// end, so its size, and with it LMDB's reader table, stays LMDB's own
// choice), and a file system without room fails the open instead. This
// covers the reader table of LMDB's default size many times over.
constexpr off_t kLockFileReserve = off_t{1} << 16;

Result<void, LmdbError> reserve_lock_file(const std::string& path, unsigned flags, mode_t mode) {
  const std::string lock = (flags & MDB_NOSUBDIR) ? path + "-lock" : path + "/lock.mdb";
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return err(LmdbError::system(errno));
  int rc = 0;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, kLockFileReserve) == 0 ? 0 : errno;
  } while (rc == EINTR);
  ::close(fd);
  // A file system that cannot reserve (EOPNOTSUPP) goes on as before.
  if (rc == ENOSPC || rc == EDQUOT) return err(LmdbError::system(rc));
  return {};
}

}  // namespace

bool out_of_space(int fd) {
  struct statvfs vfs;
  if (::fstatvfs(fd, &vfs) != 0) return false;
  // LMDB writes whole pages: less room than a few of them is none.
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < (uint64_t{1} << 16);
}

Env::Env(MDB_env* env, std::string path, uint64_t identity, uint64_t generation)
    : env_(env),
      path_(std::move(path)),
      identity_(identity),
      generation_(generation),
      max_key_size_(static_cast<size_t>(mdb_env_get_maxkeysize(env))),
      gate_(std::make_unique<TxnGate>(identity)) {}

Env::~Env() {
  if (!in_this_process()) {
    // The parent's environment: its locks, files and reader slots are not
    // this process's to release, and the gate may be locked by a parent
    // thread that does not exist here.
    (void)gate_.release();
    return;
  }
  mdb_env_close(env_);
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  r.open.erase(path_);
}

bool Env::in_this_process() const {
  return generation_ == fork_generation();
}

uint64_t Env::last_txn_id() const {
  MDB_envinfo info;
  // The meta pages it reads live in the memory map, which the adoption of a
  // map grown by another process replaces: read them inside the gate, as a
  // transaction would, so that no remap runs meanwhile.
  gate().enter();
  // Fails only for a null environment, which an `Env` never holds.
  const int rc = mdb_env_info(env_, &info);
  gate().leave();
  return rc == 0 ? info.me_last_txnid : 0;
}

Result<void, LmdbError> Env::adopt_map_size() const {
  int rc = 0;
  // Size 0 takes the size recorded in the newest meta page.
  auto done = gate_->exclusive([&] { return mdb_env_set_mapsize(env_, 0); }, rc);
  if (done == TxnGate::Remap::Busy) return err(LmdbError::from_code(MDB_MAP_RESIZED));
  if (rc != 0) return err(LmdbError::from_code(rc));
  return {};
}

Result<void, LmdbError> copy_to_fd(const Env& env, int fd, unsigned flags) {
  if (!env.in_this_process()) return err(LmdbError::forked());
  // LMDB begins the copy's read transaction first, so a refusal for a grown
  // map comes before anything is written.
  for (int attempt = 0;; ++attempt) {
    env.gate().enter();
    int rc = mdb_env_copyfd2(env.raw(), fd, flags);
    env.gate().leave();
    if (rc == 0) return {};
    if (rc != MDB_MAP_RESIZED || attempt > 0) return err(LmdbError::from_code(rc));
    DADAVID_TRY(env.adopt_map_size());
  }
}

Result<std::shared_ptr<Env>, LmdbError> open_env(const std::string& dir, const EnvOptions& opts) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  std::string path = DADAVID_TRY(canonical_path(dir));
  if (r.open.count(path)) return err(LmdbError::already_open());

  MDB_env* env = nullptr;
  if (int rc = mdb_env_create(&env)) return err(LmdbError::from_code(rc));
  auto fail = [&](LmdbError e) {
    mdb_env_close(env);
    return err(std::move(e));
  };
  long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0 && opts.map_size % static_cast<uint64_t>(page) != 0)
    return fail(LmdbError::system(EINVAL, "map size (" + std::to_string(opts.map_size) +
                                              ") must be a multiple of the system page size (" +
                                              std::to_string(page) + ")"));
  int rc = mdb_env_set_mapsize(env, static_cast<size_t>(opts.map_size));
  if (rc == 0 && opts.max_dbs) rc = mdb_env_set_maxdbs(env, opts.max_dbs);
  if (rc != 0) return fail(LmdbError::from_code(rc));
  if (auto reserved = reserve_lock_file(path, opts.flags, opts.mode); !reserved.ok())
    return fail(std::move(reserved).error());
  rc = mdb_env_open(env, path.c_str(), opts.flags, opts.mode);
  if (rc != 0) return fail(LmdbError::from_code(rc));
  if (auto ok = check_length(env, path); !ok.ok()) return fail(std::move(ok).error());
  auto files = env_files(env, path, opts.flags);
  if (!files.ok()) return fail(std::move(files).error());

  r.open.emplace(path, *files);
  uint64_t id = next_identity.fetch_add(1, std::memory_order_relaxed);
  return std::shared_ptr<Env>(new Env(env, std::move(path), id, fork_generation()));
}

}  // namespace dadavid::core::lmdb
