// Backup and restore files.
#include "python/backup.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/lmdb/lmdb_error.h"

namespace dadavid::python {

namespace {

using core::CoreError;
using core::CoreResult;

CoreError storage_errno(int errnum) {
  return CoreError(core::lmdb::LmdbError::system(errnum));
}

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int close() {
    int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool same_file(const struct stat& a, const std::string& path) {
  struct stat b;
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is one of the environment's own files, under any name.
bool is_env_file(const core::GraphStorage& s, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const std::string dir = s.env->path();
  return same_file(st, dir + "/data.mdb") || same_file(st, dir + "/lock.mdb");
}

template <class F>
auto retry_eintr(F&& call) {
  for (;;) {
    auto rc = call();
    if (rc >= 0 || errno != EINTR) return rc;
  }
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

}  // namespace

CoreResult<void> backup_env(const core::GraphStorage& s, const std::string& path, bool compact) {
  // Opened without truncation: the target is checked before anything in it
  // is lost.
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return err(storage_errno(errno));
  if (is_env_file(s, fd.get()))
    return err(CoreError(core::lmdb::LmdbError::system(
        EINVAL, path + " is a file of the open database itself; back up to another file")));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return err(storage_errno(errno));
  if (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0) return err(storage_errno(errno));

  int rc = mdb_env_copyfd2(s.env->raw(), fd.get(), compact ? MDB_CP_COMPACT : 0);
  if (rc != 0) {
    fd.close();
    if (::unlink(path.c_str()) != 0) return err(storage_errno(errno));
    return err(CoreError(core::lmdb::LmdbError::from_code(rc)));
  }
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) return err(storage_errno(errno));
  // LMDB does not sync the copy; a backup that a crash can lose is none.
  if (S_ISREG(st.st_mode) && ::fsync(fd.get()) != 0) return err(storage_errno(errno));
  if (fd.close() != 0) return err(storage_errno(errno));
  return {};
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

  std::error_code ec;
  if (!destination_path.empty()) std::filesystem::create_directories(destination_path, ec);
  if (ec) return err(CoreError::io_errno(ec.value()));

  Fd in(retry_eintr([&] { return ::open(snapshot_path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!in.valid()) return err(CoreError::io_errno(errno));
  if (::fstat(in.get(), &st) != 0) return err(CoreError::io_errno(errno));
  if (!S_ISREG(st.st_mode))
    return err(
        CoreError::io("the source path is neither a regular file nor a symlink to a regular file"));
  // Exclusive: nothing was there a moment ago, and a dangling symbolic link
  // put there meanwhile must not be followed.
  Fd out(retry_eintr(
      [&] { return ::open(data_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }));
  if (!out.valid()) return err(CoreError::io_errno(errno));
  DADAVID_TRY(copy_bytes(in.get(), out.get()));
  if (::fsync(out.get()) != 0) return err(CoreError::io_errno(errno));
  if (out.close() != 0) return err(CoreError::io_errno(errno));
  return {};
}

}  // namespace dadavid::python
