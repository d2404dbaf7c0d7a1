// A text file written front to back through one buffer: the data files and
// scripts of an export. The file is created new, with permissions 0666
// before the process's umask: a file or a symbolic link already at the path
// is an error (EEXIST, ELOOP), never written through. Bytes reach the system
// whenever the buffer fills and at `close`, which also syncs them to disk.
//
// Errors are the operating system's description of the error number
// followed by " (os error <number>)", with no prefix: callers add their own.
#pragma once

#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace dadavid::io {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& o) noexcept;
  OutputFile& operator=(OutputFile&& o) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes without reporting; call `close` to learn whether the tail reached
  // the file.
  ~OutputFile();

  static Result<OutputFile, std::string> create(const std::string& path);

  // The buffer the caller appends to; `flush_if_full` hands it over once it
  // is large, so a caller can build lines in place without copies.
  std::string& buffer() { return buffer_; }
  Result<void, std::string> flush_if_full();
  Result<void, std::string> write(std::string_view bytes);
  // Writes what is buffered and closes the file.
  Result<void, std::string> close();

 private:
  Result<void, std::string> flush();
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace dadavid::io
