// The buffered output file of the export writers.
#include "io/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dadavid::io {
namespace {

// Gathers bytes in a string and hands them to the system in large pieces. `write` and
// `flush_if_full` pass the buffer on once it holds 1 MiB, and `close` flushes the rest, syncs and
// closes. A descriptor of -1 marks an object that owns no file, which moves and `close` leave
// behind so that none is closed twice.
constexpr size_t kFlushAt = size_t{1} << 20;

}  // namespace

OutputFile::OutputFile(OutputFile&& o) noexcept : fd_(o.fd_), buffer_(std::move(o.buffer_)) {
  o.fd_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    buffer_ = std::move(o.buffer_);
    o.fd_ = -1;
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OutputFile, std::string> OutputFile::create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return err(os_error_text(errno));
  OutputFile f;
  f.fd_ = fd;
  // Room for a last line of up to 256 KiB past the threshold without the buffer growing.
  f.buffer_.reserve(kFlushAt + kFlushAt / 4);
  return f;
}

Result<void, std::string> OutputFile::flush() {
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    // A write may take only part of the bytes; the rest goes in the next round.
    p += n;
    left -= static_cast<size_t>(n);
  }
  buffer_.clear();
  return {};
}

Result<void, std::string> OutputFile::flush_if_full() {
  if (buffer_.size() < kFlushAt) return {};
  return flush();
}

Result<void, std::string> OutputFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  return flush_if_full();
}

Result<void, std::string> OutputFile::close() {
  if (fd_ < 0) return {};
  auto flushed = flush();
  int fd = fd_;
  fd_ = -1;
  if (!flushed.ok()) {
    ::close(fd);
    return flushed;
  }
  if (::fsync(fd) != 0) {
    // Saved because the close below may overwrite errno.
    int e = errno;
    ::close(fd);
    return err(os_error_text(e));
  }
  if (::close(fd) != 0) return err(os_error_text(errno));
  return {};
}

}  // namespace dadavid::io
