// An input file of a bulk load, read line by line through a buffer of its
// own. Only regular files open (symbolic links followed): a directory, a
// FIFO or a device would block the open or never end, so they are refused
// at once. Every line is bounded, so no input can make a reader hold more
// than `kMaxLineBytes` of one line.
//
// The files are UTF-8 text, which many tools start with a byte-order mark
// (EF BB BF); it marks the encoding and is no character of the first line,
// so the reader skips it.
//
// A compressed file (gzip, zstd, bzip2, xz, told by the magic bytes its
// format starts with) is no text at all: it is refused at the open, saying
// so, rather than failing later as text that is not UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dadavid::io {

// The longest line (or, for CSV, record of several lines) a reader takes:
// room for a string of the largest size a value may have (268,435,456
// bytes) written with every byte escaped, six bytes for one (\u0001),
// which is what an export of it writes at the most, and 512 MiB more for
// the rest of its row. An export fails, naming the record, rather
// than write a longer line.
inline constexpr size_t kMaxLineBytes = size_t{2} << 30;

class InputFile {
 public:
  // The error is the system's text ("No such file or directory (os error 2)")
  // or "not a regular file", or for a compressed file "it is compressed with
  // gzip, ...". `opened`: a descriptor of the file the caller
  // already holds (base/open_input.h), read through a duplicate.
  static Result<InputFile, std::string> open(const std::string& path, int opened = -1);

  InputFile(InputFile&& o) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  // Appends the next line to `out`, without its "\n" (a "\r" before it
  // stays). False at the end of the file, when nothing was left to read; a
  // last line without "\n" is a line. Fails with the system's text, or when
  // `out` (with what it held
  // before) would grow past `limit` bytes.
  Result<bool, std::string> append_line(std::string& out, size_t limit = kMaxLineBytes);

 private:
  explicit InputFile(int fd);
  // Reads the first bytes: steps over them when they are the mark, and
  // refuses a compressed file.
  Result<void, std::string> read_head();
  // Refills the buffer; false at the end of the file.
  Result<bool, std::string> fill();

  int fd_ = -1;
  std::string buffer_;
  size_t at_ = 0, end_ = 0;
};

// "gzip", "zstd", "bzip2" or "xz" when a file's first bytes (the first 10
// are enough) are how that format starts, else null.
const char* compressed_format(std::string_view head);

// The message of a line that outgrew its bound.
std::string line_too_long_text(size_t limit);

}  // namespace dadavid::io
