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

struct Magic {
  std::string_view bytes;
  const char* format;
};

// The formats' own starts: gzip's two bytes and its one method (deflate),
// zstd's frame number, bzip2's "BZh", its block size and the first bytes of
// a block (or of the end of an empty stream), xz's six bytes. None of them
// is UTF-8 text a CSV or JSON Lines file could start with, except "BZh1"
// and the like, which the bytes after them tell apart.
constexpr Magic kCompressed[] = {
    {std::string_view("\x1F\x8B\x08", 3), "gzip"},
    {std::string_view("\x28\xB5\x2F\xFD", 4), "zstd"},
    {std::string_view("\xFD\x37\x7A\x58\x5A\x00", 6), "xz"},
};
constexpr size_t kHeadBytes = 10;
static_assert(kHeadBytes >= kByteOrderMark.size());

bool is_bzip2(std::string_view head) {
  if (head.size() < kHeadBytes || head.substr(0, 3) != "BZh" || head[3] < '1' || head[3] > '9')
    return false;
  std::string_view block = head.substr(4, 6);
  return block == std::string_view("\x31\x41\x59\x26\x53\x59", 6) ||
         block == std::string_view("\x17\x72\x45\x38\x50\x90", 6);
}

}  // namespace

const char* compressed_format(std::string_view head) {
  for (const Magic& m : kCompressed)
    if (head.substr(0, m.bytes.size()) == m.bytes) return m.format;
  if (is_bzip2(head)) return "bzip2";
  return nullptr;
}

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
  DADAVID_TRY(file.read_head());
  return file;
}

Result<void, std::string> InputFile::read_head() {
  // A read may return fewer bytes than asked for.
  while (end_ < kHeadBytes) {
    ssize_t n = ::read(fd_, buffer_.data() + end_, kHeadBytes - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    end_ += static_cast<size_t>(n);
  }
  const std::string_view head(buffer_.data(), end_);
  if (const char* format = compressed_format(head))
    return err("it is compressed with " + std::string(format) +
               ", and CSV and JSON Lines files are read uncompressed only; decompress it first");
  if (head.substr(0, kByteOrderMark.size()) == kByteOrderMark) at_ = kByteOrderMark.size();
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
