// Telling staging output that its writer abandoned from output still being
// written.
//
// A backup, a restore and an export write into a new file or directory
// beside their target and rename it into place at the end. A process killed
// before the rename leaves that entry behind, and nothing else will ever
// remove it. So its writer holds an advisory lock (flock) on the entry for
// as long as it works on it: the kernel drops the lock with the last
// descriptor of the process, however the process ends. An entry that can
// be locked is one no live writer holds, and the next writer of the same
// target removes it.
//
// A sweep and a new writer can meet on one entry: the writer creates it,
// and a sweep locks and removes it before the writer's lock is taken. The
// writer then finds the name gone (or naming another entry) once it holds
// its lock, and makes a new one (`claim_staging`); a sweep removes only
// what the name still leads to while it holds the lock.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace dadavid {

// Whether `path` names the file or directory that `fd` is open on.
inline bool names_entry(const std::string& path, int fd) {
  struct stat by_name, by_fd;
  if (::lstat(path.c_str(), &by_name) != 0 || ::fstat(fd, &by_fd) != 0) return false;
  return by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

enum class Claim {
  Held,     // the entry is this writer's for as long as `fd` stays open
  Lost,     // a sweep got there first: make another entry
  NoLocks,  // the file system has no such locks: go on without one
};

// Takes the writer's lock on the entry just created at `path`, through its
// descriptor `fd`; the lock lasts while the descriptor or a duplicate of it
// is open. Without locks nothing is swept either: a sweep removes only what
// it could lock.
inline Claim claim_staging(int fd, const std::string& path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? Claim::Lost : Claim::NoLocks;
  return names_entry(path, fd) ? Claim::Held : Claim::Lost;
}

// Removes every entry of `dir` whose name `is_staging` accepts, that this
// user owns, and that no writer holds: `remove(path)` runs while this
// process holds the entry's lock. Entries of other kinds (a link, a file
// where a directory is expected) are left alone, as is anything that cannot
// be read.
template <class IsStaging, class Remove>
void remove_abandoned(const std::string& dir, bool directories, IsStaging is_staging,
                      Remove remove) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!is_staging(std::string_view(e->d_name))) continue;
    const std::string path = dir + "/" + e->d_name;
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (directories ? O_DIRECTORY : 0);
    UniqueFd fd(retry_eintr([&] { return ::open(path.c_str(), flags); }));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) continue;
    if ((directories ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) || st.st_uid != ::geteuid())
      continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer's
    if (names_entry(path, fd.get())) remove(path);
  }
  ::closedir(d);
}

// Whether `text` is `count` characters of which each passes `allowed`.
template <class Allowed>
bool all_of_length(std::string_view text, size_t count, Allowed allowed) {
  if (text.size() != count) return false;
  for (char c : text)
    if (!allowed(c)) return false;
  return true;
}

}  // namespace dadavid
