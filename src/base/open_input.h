// The descriptor a bulk-load reader reads its input file through.
//
// A reader is given a path, and optionally a descriptor the caller has
// already opened for it (an import opens the files of its directory itself,
// relative to the directory and without following links, and checks what
// it opened). With a descriptor the path only names the file in messages:
// the reader reads through a duplicate of the descriptor, so the file it
// reads is the one that was checked, whatever the path names by then.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "base/path_text.h"

namespace dadavid {

// A descriptor of the reader's own (close-on-exec), or -1 with `errno` set.
// Opened by path without blocking, so that a FIFO without a writer cannot
// hold the open; readers refuse anything but a regular file afterwards.
inline int open_input_descriptor(const std::string& path, int opened) {
  if (opened >= 0) return ::fcntl(opened, F_DUPFD_CLOEXEC, 0);
  // The callers refuse such a path with a message of their own; this is
  // the last guard before the C string would cut it short.
  if (path_holds_nul(path)) {
    errno = EINVAL;
    return -1;
  }
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace dadavid
