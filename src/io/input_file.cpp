// Opening and line reading of bulk-load input files.
#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/open_input.h"
#include "base/os_error.h"

namespace dadavid::io {
namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string line_too_long_text(size_t limit) {
  return "line longer than " + std::to_string(limit) + " bytes";
}

InputFile::InputFile(int fd) : fd_(fd) {}

InputFile::InputFile(InputFile&& o) noexcept
    : fd_(o.fd_), buffer_(std::move(o.buffer_)), at_(o.at_), end_(o.end_) {
  o.fd_ = -1;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<InputFile, std::string> InputFile::open(const std::string& path, int opened) {
  int fd = open_input_descriptor(path, opened);
  if (fd < 0) return err(os_error_text(errno));
  InputFile file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(std::string("not a regular file"));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A small file needs no large buffer (the file may grow meanwhile: the
  // buffer is refilled as often as needed).
  size_t size = static_cast<size_t>(st.st_size);
  file.buffer_.resize(std::clamp<size_t>(size + 1, 4096, kBufferBytes));
  DADAVID_TRY(file.skip_byte_order_mark());
  return file;
}

Result<void, std::string> InputFile::skip_byte_order_mark() {
  // The first read may return fewer bytes than the mark has.
  while (end_ < kByteOrderMark.size()) {
    ssize_t n = ::read(fd_, buffer_.data() + end_, kByteOrderMark.size() - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    end_ += static_cast<size_t>(n);
  }
  if (std::string_view(buffer_.data(), end_) == kByteOrderMark) at_ = end_;
  return {};
}

Result<bool, std::string> InputFile::fill() {
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    at_ = 0;
    end_ = static_cast<size_t>(n);
    return n > 0;
  }
}

Result<bool, std::string> InputFile::append_line(std::string& out, size_t limit) {
  bool any = false;
  for (;;) {
    if (at_ == end_ && !DADAVID_TRY(fill())) return any;
    any = true;
    const char* begin = buffer_.data() + at_;
    size_t avail = end_ - at_;
    const void* nl = std::memchr(begin, '\n', avail);
    size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - begin) : avail;
    if (out.size() + take > limit) return err(line_too_long_text(limit));
    out.append(begin, take);
    at_ += take;
    if (nl) {
      ++at_;
      return true;
    }
  }
}

}  // namespace dadavid::io
