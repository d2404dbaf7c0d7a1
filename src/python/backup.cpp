// Backup and restore files.
//
// Both write a new temporary file beside their target, sync it and only then
// give it the target's name, so a target is never seen half written: not by
// a concurrent backup to the same path, not after a crash, not after a
// failure. A process killed in between leaves a "<name>.tmp.XXXXXX" file
// beside the target and the target as it was; its writer held a lock on it
// (base/staging_lock.h), so the next backup or restore to the same target
// knows it for abandoned and removes it.
#include "python/backup.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/address_room.h"
#include "base/cancel.h"
#include "base/commit_point.h"
#include "base/staging_lock.h"
#include "base/test_point.h"
#include "base/unique_fd.h"
#include "core/lmdb/data_file.h"
#include "core/lmdb/lmdb_error.h"
#include "core/lmdb/registry.h"
#include "core/threads/worker_pool.h"

namespace dadavid::python {

namespace {

using core::CoreError;
using core::CoreResult;

// Backups report the storage kind, restores the I/O kind.
using ErrnoError = CoreError (*)(int);

CoreError storage_errno(int errnum) {
  return CoreError(core::lmdb::LmdbError::system(errnum));
}

CoreError storage_text(std::string text) {
  return CoreError(core::lmdb::LmdbError::system(EINVAL, std::move(text)));
}

using Fd = UniqueFd;

std::string parent_dir(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Whether `entry` is the name of a temporary file of the target `base`:
// base + ".tmp." + the six characters mkostemp chose.
bool is_temp_of(std::string_view entry, const std::string& base) {
  constexpr std::string_view kMark = ".tmp.";
  if (entry.size() != base.size() + kMark.size() + 6 || entry.substr(0, base.size()) != base ||
      entry.substr(base.size(), kMark.size()) != kMark)
    return false;
  return all_of_length(entry.substr(base.size() + kMark.size()), 6, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// A new file beside a target, named "<target>.tmp.XXXXXX", mode 0600 (a
// copy holds the whole database). Removed on destruction unless it was
// given its final name. Its writer's lock lives on a duplicate of the
// descriptor, so it outlasts the close of the file until the rename.
class TempFile {
 public:
  static CoreResult<TempFile> beside(const std::string& target, ErrnoError error) {
    const std::string base = std::filesystem::path(target).filename().string();
    // What killed backups (restores) of this target left behind goes first.
    remove_abandoned(
        parent_dir(target), false, [&](std::string_view entry) { return is_temp_of(entry, base); },
        [](const std::string& path) { ::unlink(path.c_str()); });
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = target + ".tmp.XXXXXX";
      Fd file(retry_eintr([&] { return ::mkostemp(name.data(), O_CLOEXEC); }));
      if (!file.valid()) return err(error(errno));
      Fd lock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
      if (!lock.valid()) {
        const int e = errno;
        ::unlink(name.c_str());
        return err(error(e));
      }
      if (claim_staging(file.get(), name) != Claim::Lost)
        return TempFile(std::move(name), std::move(file), std::move(lock));
      // Another backup of this target took it for abandoned: a new name.
    }
    return err(error(EEXIST));
  }
  TempFile(TempFile&& o) noexcept
      : name_(std::move(o.name_)), fd_(std::move(o.fd_)), lock_(std::move(o.lock_)) {
    o.name_.clear();
  }
  ~TempFile() {
    fd_.close();
    // Removed while the lock is still held; the lock goes after it.
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  int fd() const { return fd_.get(); }
  // Makes the bytes durable and closes the file.
  CoreResult<void> sync_and_close(ErrnoError error) {
    if (::fsync(fd_.get()) != 0) return err(error(errno));
    if (fd_.close() != 0) return err(error(errno));
    return {};
  }
  // Replaces whatever `target` names.
  CoreResult<void> rename_over(const std::string& target, ErrnoError error) {
    if (::rename(name_.c_str(), target.c_str()) != 0) return err(error(errno));
    name_.clear();
    return {};
  }
  // Fails with EEXIST when anything, a dangling symbolic link included, is
  // at `target`.
  CoreResult<void> rename_to_new(const std::string& target, ErrnoError error) {
    if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return err(error(errno));
      // A file system without the flag: a hard link refuses an existing name too.
      if (::link(name_.c_str(), target.c_str()) != 0) return err(error(errno));
    }
    ::unlink(name_.c_str());  // gone already after a rename
    name_.clear();
    return {};
  }

 private:
  TempFile(std::string name, Fd fd, Fd lock)
      : name_(std::move(name)), fd_(std::move(fd)), lock_(std::move(lock)) {}
  std::string name_;
  Fd fd_;
  Fd lock_;  // the writer's lock on the file, until the TempFile goes
};

// A renamed file survives a crash only once its directory is synced.
CoreResult<void> sync_dir(const std::string& dir, ErrnoError error) {
  Fd fd(retry_eintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return err(error(errno));
  if (::fsync(fd.get()) != 0) return err(error(errno));
  return {};
}

// The file that `path` leads to once symbolic links in its last part are
// followed, existing or not: a backup through a link replaces the file it
// points to, as writing through it would.
CoreResult<std::string> follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return err(storage_errno(errno));
    std::string link(buf, static_cast<size_t>(n));
    path = !link.empty() && link.front() == '/' ? link : parent_dir(path) + "/" + link;
  }
  return err(storage_errno(ELOOP));
}

// Refuses `path` when it is the data or lock file of any environment open
// in this process, under whatever name: copying over it would destroy that
// database under its open handle. The caller holds the registry's lock.
CoreResult<void> refuse_live_file(const core::GraphStorage& s, const std::string& path,
                                  const core::lmdb::Registry& r) {
  auto id = core::lmdb::file_id(path);
  if (!id) return {};
  auto owner = core::lmdb::env_owning_file(r, *id);
  if (!owner) return {};
  if (*owner == s.env->path())
    return err(
        storage_text(path + " is a file of the open database itself; back up to another file"));
  return err(storage_text(path + " is a file of the database open at " + *owner +
                          "; back up to another file"));
}

CoreResult<void> refuse_live_file(const core::GraphStorage& s, const std::string& path) {
  core::lmdb::Registry& r = core::lmdb::registry();
  std::shared_lock lock(r.mutex);
  return refuse_live_file(s, path, r);
}

// Whether some process has the environment of `lock_path` open: each one
// holds a shared record lock on the lock file's first byte while it does,
// so an exclusive one would conflict. Asked with an open-file-description
// lock, which is only tested, never taken. Never called for an environment
// open in this process: closing any descriptor of the file would drop this
// process's own record locks on it.
bool lock_file_in_use(const std::string& lock_path) {
  Fd fd(retry_eintr([&] { return ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd.valid()) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 1;
  if (::fcntl(fd.get(), F_OFD_GETLK, &probe) != 0) return true;  // unknown: assume in use
  return probe.l_type != F_UNLCK;
}

// Refuses `path` when it is the data or lock file of a database directory
// (a "lock.mdb" beside it): replacing the file under a process that has the
// database open loses every write that process makes afterwards, and
// replacing a closed database's file destroys that database. The caller
// has ruled out environments open in this process.
CoreResult<void> refuse_database_file(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  if (name != "data.mdb" && name != "lock.mdb") return {};
  const std::string dir = parent_dir(path);
  const std::string lock = dir + "/lock.mdb";
  struct stat st;
  if (::stat(lock.c_str(), &st) != 0) return {};
  if (lock_file_in_use(lock))
    return err(storage_text(path + " is a file of the database at " + dir +
                            ", which another process has open; back up to another file"));
  return err(
      storage_text(path + " is a file of the database at " + dir + "; back up to another file"));
}

// Writes `bytes` whole to `fd`.
CoreResult<void> write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = retry_eintr([&] { return ::write(fd, bytes, size); });
    if (n < 0) return err(storage_errno(errno));
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Bytes of a backup handed to the disk as the copy goes (write-back begun,
// not waited for), so that the sync before the rename waits only for the
// tail, and a stop asked for during it is acted on soon.
constexpr size_t kWritebackEvery = size_t{8} << 20;

// LMDB's copy is one call that runs to its end. So it writes into a pipe on
// another thread while this thread moves the bytes into the file, asking
// between chunks (and at least every few milliseconds) whether to stop: a
// stop closes the pipe, which ends the copy with EPIPE. SIGPIPE is blocked
// on the copying thread (and on the thread a compacting copy starts, which
// inherits the mask), so it never reaches the process. The copying thread
// is one of the engine's workers, started before the call
// (core/threads/worker_pool.h); with none idle, a thread of its own.
CoreResult<void> copy_env(const core::GraphStorage& s, int fd, bool compact) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return err(storage_errno(errno));
  Fd in(ends[0]), out(ends[1]);
  std::optional<CoreResult<void>> copied;
  auto copy = [&] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    try {
      auto r = core::lmdb::copy_to_fd(*s.env, out.get(), compact ? MDB_CP_COMPACT : 0);
      out.close();
      copied = r.ok() ? CoreResult<void>{} : CoreResult<void>(err(CoreError(r.error())));
    } catch (...) {
      out.close();  // the reader sees the end; `copied` stays empty
    }
    // A SIGPIPE left pending on this thread is taken here: a worker lives on.
    const timespec none{};
    while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
    }
  };
  // Made before the copy starts: once it has, nothing may leave it writing
  // into a pipe that nobody reads.
  std::vector<char> buf(size_t{1} << 20);
  CoreResult<void> moved;
  {
    auto worker = core::WorkerPool::process().take(1);
    std::optional<std::thread> own;
    if (worker.size() == 1) {
      worker.start(
          0, [](void* c) { (*static_cast<decltype(copy)*>(c))(); }, &copy);
    } else {
      // A thread started here must not end the process as it starts
      // (base/address_room.h); one the system refuses is this call's error.
      const char* refused = "backup failed: out of memory while starting the copy";
      if (!address_space_has_room(core::kWorkerStackBytes + kThreadStartRoom))
        return err(storage_text(refused));
      try {
        own.emplace(copy);
      } catch (const std::system_error&) {
        return err(storage_text(refused));
      }
    }
    // However this scope ends: the reading end closed first, so that a copy
    // still writing stops at its next write, then the copy waited for.
    struct Finish {
      Fd& in;
      std::optional<std::thread>& own;
      core::WorkerPool::Lease& worker;
      ~Finish() {
        in.close();
        if (own) own->join();
        worker.wait_all();
      }
    } finish{in, own, worker};
    size_t written = 0, handed = 0;
    test_point("backup.copy");
    for (;;) {
      if (cancel_requested()) {
        moved = err(storage_text("backup interrupted"));
        break;
      }
      pollfd p{in.get(), POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(kCancelPollInterval.count()) * 5);
      if (ready < 0 && errno != EINTR) {
        moved = err(storage_errno(errno));
        break;
      }
      if (ready <= 0) continue;
      ssize_t n = retry_eintr([&] { return ::read(in.get(), buf.data(), buf.size()); });
      if (n < 0) {
        moved = err(storage_errno(errno));
        break;
      }
      if (n == 0) break;
      moved = write_all(fd, buf.data(), static_cast<size_t>(n));
      if (!moved.ok()) break;
      written += static_cast<size_t>(n);
      if (written - handed >= kWritebackEvery) {
        // A file system that cannot start write-back is no failure: the sync
        // still makes the file durable.
        ::sync_file_range(fd, static_cast<off_t>(handed), static_cast<off_t>(written - handed),
                          SYNC_FILE_RANGE_WRITE);
        handed = written;
      }
    }
  }
  if (!moved.ok()) return moved;
  // Only a copy that threw (out of memory) has no answer.
  if (!copied) return err(storage_text("backup failed: out of memory while copying"));
  return std::move(*copied);
}

// Copies the rest of `in` to `out`: the kernel's file-to-file copy, else
// sendfile, else a read/write loop.
CoreResult<void> copy_bytes(int in, int out) {
  bool kernel_copy = true, send = true;
  for (;;) {
    ssize_t n;
    if (kernel_copy) {
      n = retry_eintr([&] { return ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0); });
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel_copy = false;
        continue;
      }
    } else if (send) {
      n = retry_eintr([&] { return ::sendfile(out, in, nullptr, 1 << 30); });
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        send = false;
        continue;
      }
    } else {
      char buf[8192];
      n = retry_eintr([&] { return ::read(in, buf, sizeof buf); });
      for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = retry_eintr([&] { return ::write(out, buf + done, n - done); });
        if (w < 0) return err(CoreError::io_errno(errno));
        if (w == 0) return err(CoreError::io("failed to write whole buffer"));
        done += w;
      }
    }
    if (n < 0) return err(CoreError::io_errno(errno));
    if (n == 0) return {};
  }
}

// The directories that a restore creates, removed again (when still empty)
// unless the restore succeeds: a refused or failed restore leaves nothing.
class CreatedDirs {
 public:
  static CoreResult<CreatedDirs> create(std::string dir) {
    CreatedDirs made;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) return made;  // the current directory
    std::error_code ec;
    for (std::filesystem::path p = dir; !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path()) {
      made.dirs_.push_back(p);
      if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(dir, ec);
    if (ec) return err(CoreError::io_errno(ec.value()));
    return made;
  }
  CreatedDirs() = default;
  CreatedDirs(CreatedDirs&& o) noexcept : dirs_(std::move(o.dirs_)) { o.dirs_.clear(); }
  ~CreatedDirs() {
    std::error_code ec;
    for (const auto& d : dirs_) std::filesystem::remove(d, ec);  // deepest first
  }
  void keep() { dirs_.clear(); }

 private:
  std::vector<std::filesystem::path> dirs_;
};

CoreError not_a_backup(const std::string& snapshot_path, const std::string& problem) {
  return CoreError::invalid_argument(snapshot_path +
                                     " is not a complete database backup: " + problem);
}

}  // namespace

CoreResult<void> backup_env(const core::GraphStorage& s, const std::string& path, bool compact) {
  const std::string target = DADAVID_TRY(follow_links(path));
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return err(storage_errno(EISDIR));
  // A FIFO nobody reads would block the copy forever, and a device would
  // swallow it and report success: a backup is a file.
  if (exists && !S_ISREG(st.st_mode))
    return err(storage_text(path + " is not a regular file; back up to a regular file"));
  // Checked before the copy too, so a refused target costs no copy.
  DADAVID_TRY(refuse_live_file(s, path));
  DADAVID_TRY(refuse_database_file(target));

  TempFile tmp = DADAVID_TRY(TempFile::beside(target, storage_errno));
  DADAVID_TRY(copy_env(s, tmp.fd(), compact));
  // LMDB does not sync the copy; a backup that a crash can lose is none.
  test_point("backup.sync");
  DADAVID_TRY(tmp.sync_and_close(storage_errno));
  // The rename is the backup's commit: a stop asked for up to here (during
  // the sync too) keeps what the target held; once past, the backup is
  // put in place and the call returns normally. Asked before the registry's
  // lock is taken, as asking may wait for the interpreter lock.
  if (stop_before_commit()) return err(storage_text("backup interrupted"));
  {
    // No environment opens meanwhile on a directory whose file this replaces.
    core::lmdb::Registry& r = core::lmdb::registry();
    std::shared_lock lock(r.mutex);
    DADAVID_TRY(refuse_live_file(s, target, r));
    DADAVID_TRY(refuse_database_file(target));
    DADAVID_TRY(tmp.rename_over(target, storage_errno));
  }
  return sync_dir(parent_dir(target), storage_errno);
}

CoreResult<void> restore_snapshot(const std::string& snapshot_path,
                                  const std::string& destination_path) {
  // Joined as paths are: an empty destination is the current directory, not
  // the root.
  std::string data_path = destination_path;
  if (!data_path.empty() && data_path.back() != '/') data_path += '/';
  data_path += "data.mdb";

  struct stat st;
  if (::stat(data_path.c_str(), &st) == 0)
    return err(CoreError::invalid_argument(
        destination_path +
        " already contains a database (data.mdb); restore into a new or empty directory rather "
        "than overwriting it"));

  // Opened without blocking: opening a FIFO for reading waits for a writer,
  // which may never come. A regular file reads the same either way.
  Fd in(retry_eintr(
      [&] { return ::open(snapshot_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
  if (!in.valid()) return err(CoreError::io_errno(errno));
  if (::fstat(in.get(), &st) != 0) return err(CoreError::io_errno(errno));
  if (!S_ISREG(st.st_mode))
    return err(
        CoreError::io("the source path is neither a regular file nor a symlink to a regular file"));
  // A cut or foreign file would open without complaint and kill the process
  // at its first read; it is refused before anything is created.
  if (auto bad = core::lmdb::data_file_problem(in.get()))
    return err(not_a_backup(snapshot_path, *bad));

  CreatedDirs dirs = DADAVID_TRY(CreatedDirs::create(destination_path));
  TempFile tmp = DADAVID_TRY(TempFile::beside(data_path, CoreError::io_errno));
  DADAVID_TRY(copy_bytes(in.get(), tmp.fd()));
  // What is checked again is what will be opened: the source may have
  // changed while it was copied.
  if (auto bad = core::lmdb::data_file_problem(tmp.fd()))
    return err(not_a_backup(snapshot_path, *bad));
  DADAVID_TRY(tmp.sync_and_close(CoreError::io_errno));
  DADAVID_TRY(tmp.rename_to_new(data_path, CoreError::io_errno));
  dirs.keep();
  return sync_dir(parent_dir(data_path), CoreError::io_errno);
}

}  // namespace dadavid::python
