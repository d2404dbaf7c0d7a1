// A check of an LMDB data file read as bytes, before anything opens it: a
// restore must not place a file that would crash the process opening it.
//
// The stored form it reads (64-bit builds; LMDB writes in the machine's byte
// order): the file starts with two meta pages, page 0 and page 1. Each page
// begins with a 16-byte header whose 16-bit flags at offset 10 carry 0x08
// for a meta page; the meta record follows at offset 16:
//
//   offset  size  field
//       16     4  magic, 0xBEEFC0DE
//       20     4  data format version, 1
//       40     4  page size (meta page 0; the pad word of the first database record)
//      136     8  number of the last page in use
//      144     8  transaction id; the meta page with the larger one is current
//
// Page 1 starts at the page size. A complete file holds at least
// (last page + 1) x page size bytes as recorded by the current meta page.
//
// Not here: whether the pages themselves are sound; LMDB checks those as it
// reads them.
#pragma once

#include <optional>
#include <string>

namespace dadavid::core::lmdb {

// What makes the file behind `fd` no complete LMDB data file, or nothing
// when it is one. I/O failures are reported the same way, with their text.
std::optional<std::string> data_file_problem(int fd);

}  // namespace dadavid::core::lmdb
