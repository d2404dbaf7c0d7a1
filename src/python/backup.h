// Hot backup of an open environment into one file, and the restore of such a
// file into a new database directory. Plain C++ over LMDB and the file
// system; the Python methods are in maintenance_methods.cpp.
//
// Both create their files with mode 0600 (less the umask), like the
// environment's own files: a copy holds the whole database.
#pragma once

#include <string>

#include "core/errors.h"
#include "core/store/storage.h"

namespace dadavid::python {

// A consistent copy of the data file as of one read transaction, written to
// a new file beside `path` and renamed over it once synced (symbolic links
// at `path` are followed: the file they lead to is replaced). `compact`
// leaves out free pages. A failed copy leaves the target as it was. A data
// or lock file of any environment open in this process, this one's
// included, is refused under any name: replacing it would destroy that
// database under its open handle. So is the data or lock file of any other
// database directory, open in another process or not. A target that exists
// and is not a regular file (a FIFO, a device) is refused before any work.
// Errors have the storage kind.
core::CoreResult<void> backup_env(const core::GraphStorage& s, const std::string& path,
                                  bool compact);

// Copies `snapshot_path` to `destination_path`/data.mdb, creating the
// directory with its parents. A source that is not a regular file (a FIFO,
// a device) is refused without waiting on it. Refuses (invalid-argument kind) a destination
// that already holds a data.mdb, and a source that is no complete LMDB data
// file (a truncated or foreign file would crash the process that opens it).
// A refused or failed restore leaves nothing at the destination. Other
// errors have the I/O kind.
core::CoreResult<void> restore_snapshot(const std::string& snapshot_path,
                                        const std::string& destination_path);

}  // namespace dadavid::python
