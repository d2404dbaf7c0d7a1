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
// `path` (replaced when present); `compact` leaves out free pages. The
// database's own data.mdb or lock.mdb is refused as a target: truncating it
// would destroy the live environment. A failed copy removes the file.
// Errors have the storage kind.
core::CoreResult<void> backup_env(const core::GraphStorage& s, const std::string& path,
                                  bool compact);

// Copies `snapshot_path` to `destination_path`/data.mdb, creating the
// directory with its parents. Refuses (invalid-argument kind) a destination
// that already holds a data.mdb; other errors have the I/O kind.
core::CoreResult<void> restore_snapshot(const std::string& snapshot_path,
                                        const std::string& destination_path);

}  // namespace dadavid::python
