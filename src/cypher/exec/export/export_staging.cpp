// Writing an export beside its target and publishing it in one rename.
#include "cypher/exec/export/export_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/os_error.h"
#include "base/path_text.h"
#include "base/staging_lock.h"

namespace dadavid::cypher {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFailed = "failed to create export directory: ";

// Every name an export of any format writes.
constexpr std::array<std::string_view, 9> kExportNames = {
    "nodes.jsonl",   "nodes.csv",     "nodes.parquet", "edges.jsonl", "edges.csv",
    "edges.parquet", "schema.cypher", "index.cypher",  "copy.cypher"};

bool is_export_name(std::string_view name) {
  for (std::string_view n : kExportNames)
    if (n == name) return true;
  return false;
}

Result<void, std::string> sync_dir(const std::string& dir) {
  UniqueFd fd(retry_eintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return err(os_error_text(errno));
  return {};
}

// The first entry of the directory `dir` that no export writes, if any.
Result<std::optional<std::string>, std::string> foreign_entry(const std::string& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_export_name(name) || it->symlink_status(ec).type() == fs::file_type::directory)
      return std::optional<std::string>(name);
  }
  if (ec) return err(std::string(kFailed) + os_error_text(ec.value()));
  return std::optional<std::string>{};
}

// Removes what an export directory holds (files and links, never what they
// lead to) and the directory itself, when nothing else came into it.
void remove_export_dir(const std::string& dir) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() != fs::file_type::directory) entries.push_back(it->path());
  for (const fs::path& p : entries) ::unlink(p.c_str());
  ::rmdir(dir.c_str());
}

constexpr std::string_view kStagingMark = ".export-";
constexpr size_t kSuffixLength = 16;

std::string random_suffix() {
  std::random_device rd;
  char buf[kSuffixLength + 1];
  std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
  return buf;
}

// Whether `entry` is the name of a staging directory of the target `name`:
// "." + name + ".export-" + the random suffix.
bool is_staging_of(std::string_view entry, const std::string& name) {
  const size_t head = 1 + name.size() + kStagingMark.size();
  if (entry.size() != head + kSuffixLength || entry[0] != '.' ||
      entry.substr(1, name.size()) != name ||
      entry.substr(1 + name.size(), kStagingMark.size()) != kStagingMark)
    return false;
  return all_of_length(entry.substr(head), kSuffixLength,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

ExportStaging::ExportStaging(std::string target, std::string parent, std::string staging,
                             UniqueFd lock)
    : target_(std::move(target)),
      parent_(std::move(parent)),
      staging_(std::move(staging)),
      lock_(std::move(lock)) {}

ExportStaging::ExportStaging(ExportStaging&& o) noexcept
    : target_(std::move(o.target_)),
      parent_(std::move(o.parent_)),
      staging_(std::move(o.staging_)),
      lock_(std::move(o.lock_)),
      published_(o.published_) {
  o.published_ = true;  // the moved-from one removes nothing
}

ExportStaging::~ExportStaging() {
  if (!published_ && !staging_.empty()) remove_export_dir(staging_);
}

Result<ExportStaging, std::string> ExportStaging::begin(const std::string& path) {
  if (path_holds_nul(path)) return err(std::string(kFailed) + nul_in_path_text("the path", path));
  std::error_code ec;
  // A link at the target, or on the way to it, is the caller's own path:
  // the export goes where it leads.
  fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return err(std::string(kFailed) + os_error_text(ec.value()));
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..")
    return err(std::string(kFailed) + "'" + path + "' names no directory an export can replace");
  const fs::path parent = target.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return err(std::string(kFailed) + os_error_text(ec.value()));

  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return err(std::string(kFailed) + os_error_text(EEXIST));
    if (auto foreign = DADAVID_TRY(foreign_entry(target.string())))
      return err(std::string(kFailed) + "'" + path + "' holds '" + *foreign +
                 "', which no export writes; an export replaces its directory whole, so it goes "
                 "into a new or empty directory or over an earlier export");
  } else if (errno != ENOENT) {
    return err(std::string(kFailed) + os_error_text(errno));
  }

  // What killed exports of this target left behind goes first.
  remove_abandoned(
      parent.string(), true, [&](std::string_view entry) { return is_staging_of(entry, name); },
      remove_export_dir);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string staging =
        (parent / ("." + name + std::string(kStagingMark) + random_suffix())).string();
    if (::mkdir(staging.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return err(std::string(kFailed) + os_error_text(errno));
    }
    // Held until the directory is published or removed, so that no other
    // export takes it for abandoned.
    UniqueFd lock(
        retry_eintr([&] { return ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (lock.valid() && claim_staging(lock.get(), staging) != Claim::Lost)
      return ExportStaging(target.string(), parent.string(), std::move(staging), std::move(lock));
    if (!lock.valid() && errno != ENOENT) return err(std::string(kFailed) + os_error_text(errno));
    // Another export of this target took it for abandoned: a new name.
  }
  return err(std::string(kFailed) + os_error_text(EEXIST));
}

std::string ExportStaging::file(std::string_view name) const {
  return staging_ + "/" + std::string(name);
}

Result<void, std::string> ExportStaging::publish() {
  DADAVID_TRY(sync_dir(staging_));
  const char* from = staging_.c_str();
  const char* to = target_.c_str();
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    published_ = true;
  } else if (errno == EEXIST || errno == ENOTEMPTY) {
    // An earlier export: the two trade places in one step, and the earlier
    // one, now under the staging name, goes.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0)
      return err("failed to publish the export: " + os_error_text(errno));
    published_ = true;
    remove_export_dir(staging_);
  } else if (errno == EINVAL || errno == ENOSYS) {
    // A file system without these renames: the earlier export steps aside
    // first, so a crash in between leaves it under the hidden name.
    const std::string aside = staging_ + ".old";
    const bool had = ::rename(to, aside.c_str()) == 0;
    if (::rename(from, to) != 0) {
      int e = errno;
      if (had) ::rename(aside.c_str(), to);
      return err("failed to publish the export: " + os_error_text(e));
    }
    published_ = true;
    if (had) remove_export_dir(aside);
  } else {
    return err("failed to publish the export: " + os_error_text(errno));
  }
  // The new name survives a crash once the parent is synced.
  return sync_dir(parent_);
}

}  // namespace dadavid::cypher
