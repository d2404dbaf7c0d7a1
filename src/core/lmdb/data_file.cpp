// The meta-page reader behind the data-file check.
#include "core/lmdb/data_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace dadavid::core::lmdb {

namespace {

// Ends exactly where the last field read does: the transaction id at 144 plus its 8 bytes. A field
// added beyond that needs a larger value here, since `field` does not check its offset.
constexpr size_t kMetaBytes = 152;  // page header and meta record
constexpr size_t kFlagsAt = 10, kMagicAt = 16, kVersionAt = 20, kPageSizeAt = 40, kLastPageAt = 136,
                 kTxnIdAt = 144;
constexpr uint16_t kMetaPageFlag = 0x08;
constexpr uint32_t kMagic = 0xBEEFC0DE;
constexpr uint32_t kDataVersion = 1;
constexpr uint32_t kMinPageSize = 256, kMaxPageSize = 65536;

static_assert(sizeof(void*) == 8, "the meta layout read here is that of 64-bit builds");

// Copies the bytes out instead of casting the pointer, because the byte buffer promises no
// alignment for wider types.
template <class T>
T field(const std::array<unsigned char, kMetaBytes>& page, size_t at) {
  T v;
  std::memcpy(&v, page.data() + at, sizeof v);
  return v;
}

struct Meta {
  uint32_t page_size;
  uint64_t last_page, txn_id;
};

// Reads the meta page at `offset`; its problem, or nothing.
std::optional<std::string> read_meta(int fd, off_t offset, int number, Meta& meta) {
  std::array<unsigned char, kMetaBytes> page;
  size_t got = 0;
  // `pread` may deliver fewer bytes than asked, so the loop continues from `got` until the buffer
  // is full. An interrupted call is retried, and a return of 0 means the file ends inside this
  // page's header or record.
  while (got < page.size()) {
    ssize_t n = ::pread(fd, page.data() + got, page.size() - got, offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string(std::strerror(errno));
    if (n == 0) return "it ends before meta page " + std::to_string(number);
    got += static_cast<size_t>(n);
  }
  const std::string which = "meta page " + std::to_string(number);
  if (!(field<uint16_t>(page, kFlagsAt) & kMetaPageFlag)) return which + " is not a meta page";
  if (field<uint32_t>(page, kMagicAt) != kMagic) return which + " lacks the LMDB magic number";
  if (uint32_t v = field<uint32_t>(page, kVersionAt); v != kDataVersion)
    return which + " has data format version " + std::to_string(v) + ", expected " +
           std::to_string(kDataVersion);
  // Filled only once flag, magic and version have passed, so on a reported problem `meta` stays as
  // the caller left it.
  meta = {field<uint32_t>(page, kPageSizeAt), field<uint64_t>(page, kLastPageAt),
          field<uint64_t>(page, kTxnIdAt)};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> data_file_problem(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::string(std::strerror(errno));
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size == 0) return "it is empty";

  Meta first, second;
  if (auto bad = read_meta(fd, 0, 0, first)) return bad;
  const uint32_t page = first.page_size;
  // Checked before the size serves as the offset of page 1 and as a divisor below. A power of two
  // shares no bit with its predecessor: 4096 & 4095 is 0, while 4097 & 4096 is not.
  if (page < kMinPageSize || page > kMaxPageSize || (page & (page - 1)) != 0)
    return "meta page 0 records an impossible page size of " + std::to_string(page) + " bytes";
  if (auto bad = read_meta(fd, page, 1, second)) return bad;

  // On equal transaction ids page 0 counts as current.
  const Meta& current = second.txn_id > first.txn_id ? second : first;
  // Pages 0 and 1 are the meta pages themselves.
  if (current.last_page < 1 || current.last_page >= UINT64_MAX / page)
    return "its current meta page records an impossible last page " +
           std::to_string(current.last_page);
  // Cannot overflow after the bound above: with 4096-byte pages the largest accepted last page is
  // 2^52 - 2, giving 2^64 - 4096.
  const uint64_t needed = (current.last_page + 1) * page;
  // A longer file passes. With last page 9 and 4096-byte pages, 40960 bytes suffice and 40959 are
  // reported as truncated.
  if (size < needed)
    return "it is truncated: its current meta page records " +
           std::to_string(current.last_page + 1) + " pages of " + std::to_string(page) +
           " bytes (" + std::to_string(needed) + " bytes) but the file has " +
           std::to_string(size) + " bytes";
  return std::nullopt;
}

}  // namespace dadavid::core::lmdb
