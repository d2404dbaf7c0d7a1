// The process-wide registry of open environments: the canonical directory of
// each, with the identity (device and inode) of its data and lock files.
//
// It exists for two refusals. LMDB forbids opening one environment twice in
// a process (the second open would silently break the first one's locks),
// so `open_env` refuses a directory that is registered. And a file copied
// over a live environment's data or lock file destroys that database under
// its open handle, so backups refuse any registered file, under whatever
// name it is reached.
//
// An environment must never be used across fork(). A forked child therefore
// starts with an empty registry and a new fork generation: it may open any
// directory itself, and an environment inherited from the parent knows by
// its generation that it belongs to another process.
//
// Not here: opening and closing environments (env.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>

namespace dadavid::core::lmdb {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

struct EnvFiles {
  FileId data, lock;
};

struct Registry {
  std::shared_mutex mutex;
  std::map<std::string, EnvFiles> open;  // canonical directory -> its files
};

// This process's registry. Leaked on purpose: a background thread may release
// the last environment reference after static destructors have run.
Registry& registry();

// Grows in every forked child; an environment records the generation it was
// opened in.
uint64_t fork_generation();

// The file's identity with symbolic links followed, or nothing when there is
// no such file.
std::optional<FileId> file_id(const std::string& path);

// The directory of the open environment whose data or lock file `file` is.
// The caller holds `registry().mutex` (shared or exclusive).
std::optional<std::string> env_owning_file(const Registry& r, const FileId& file);

}  // namespace dadavid::core::lmdb
