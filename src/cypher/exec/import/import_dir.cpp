// Opening the files of an import directory.
#include "cypher/exec/import/import_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "base/os_error.h"
#include "base/path_text.h"

namespace dadavid::cypher {
namespace {

// A script far larger than any export writes is refused rather than read.
constexpr size_t kMaxScriptBytes = size_t{64} << 20;

constexpr int kNoLinks = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;

std::vector<std::string_view> names_of(std::string_view relative) {
  std::vector<std::string_view> names;
  size_t from = 0;
  while (from <= relative.size()) {
    size_t slash = relative.find('/', from);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string_view name = relative.substr(from, slash - from);
    if (!name.empty() && name != ".") names.push_back(name);
    from = slash + 1;
  }
  return names;
}

// Whether the open of `name` in `dir` failed with `errnum` because the entry
// is a link: with O_NOFOLLOW that is ELOOP (whatever the entry was a moment
// before), and for a folder on the way also ENOTDIR on some kernels.
bool refused_as_link(int dir, const std::string& name, int errnum) {
  if (errnum == ELOOP) return true;
  struct stat st;
  return errnum == ENOTDIR && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode);
}

// Opens `name` in `dir` without following a link and without blocking on a
// FIFO; `why` tells a refusal, the error a failure.
Result<UniqueFd, std::string> open_entry(int dir, const std::string& name, int flags,
                                         std::string& why) {
  UniqueFd fd(retry_eintr([&] { return ::openat(dir, name.c_str(), flags); }));
  if (!fd.valid()) {
    const int errnum = errno;
    if (!refused_as_link(dir, name, errnum)) return err(os_error_text(errnum));
    why = "'" + name + "' is a symbolic link, and an import follows none";
  }
  return fd;
}

}  // namespace

Result<ImportDir, std::string> ImportDir::open(const std::string& path) {
  if (path_holds_nul(path)) return err(nul_in_path_text("import path", path));
  UniqueFd fd(retry_eintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK); }));
  if (!fd.valid()) return err("import path '" + path + "' is not a directory");
  return ImportDir(std::move(fd), path);
}

Result<UniqueFd, std::string> ImportDir::open_below(std::string_view relative,
                                                    std::string& why) const {
  const std::vector<std::string_view> names = names_of(relative);
  if (names.empty()) {
    why = "no file named";
    return UniqueFd();
  }
  UniqueFd dir;
  int at = fd_.get();
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    UniqueFd next = DADAVID_TRY(open_entry(at, std::string(names[i]), kNoLinks | O_DIRECTORY, why));
    if (!why.empty()) return UniqueFd();
    dir = std::move(next);
    at = dir.get();
  }
  UniqueFd file =
      DADAVID_TRY(open_entry(at, std::string(names.back()), kNoLinks | O_NONBLOCK, why));
  if (!why.empty()) return UniqueFd();
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) {
    why = "'" + std::string(names.back()) + "' is not a regular file";
    return UniqueFd();
  }
  // Read blocking from here on.
  int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

Result<std::optional<std::string>, std::string> ImportDir::read_script(
    std::string_view name, std::string_view failure) const {
  const std::string file(name);
  struct stat st;
  if (::fstatat(fd_.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return err(std::string(failure) + os_error_text(errno));
  }
  auto refused = [&](std::string_view why) {
    return err("refused " + file + " of the import directory: " + std::string(why));
  };
  std::string why;
  UniqueFd fd = DADAVID_TRY(open_entry(fd_.get(), file, kNoLinks | O_NONBLOCK, why));
  if (!why.empty()) return refused("it is a symbolic link, and an import follows none");
  if (::fstat(fd.get(), &st) != 0) return err(std::string(failure) + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return refused("it is not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxScriptBytes)
    return refused("it is larger than " + std::to_string(kMaxScriptBytes) +
                   " bytes, far more than an export writes");
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() >= kMaxScriptBytes)
        return refused("it is larger than " + std::to_string(kMaxScriptBytes) + " bytes");
      text.resize(text.size() + 4096);  // the file grew since the size was read
    }
    ssize_t n = retry_eintr([&] { return ::read(fd.get(), text.data() + got, text.size() - got); });
    if (n < 0) return err(std::string(failure) + os_error_text(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  // Editors may begin a text file with a byte-order mark: no statement's.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return std::optional<std::string>(std::move(text));
}

}  // namespace dadavid::cypher
