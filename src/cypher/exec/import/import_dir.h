// The directory of an import, held open from the first script read to the
// last data file opened. Every file of it is opened relative to that
// descriptor and without following a symbolic link, and what is checked is
// the descriptor that was opened, never the name again: a file swapped for
// a link after a check cannot be read in its place, and nothing outside
// the directory is read through it.
//
// Refusals name the file and say why; they never quote its contents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace dadavid::cypher {

class ImportDir {
 public:
  // "import path '<path>' is not a directory" when it is none (a link to a
  // directory is followed: the path is the caller's own).
  static Result<ImportDir, std::string> open(const std::string& path);

  const std::string& path() const { return path_; }

  // The whole text of the script `name`, or nothing when the directory has
  // no entry of that name. A read failure is `failure` + the system's text.
  Result<std::optional<std::string>, std::string> read_script(std::string_view name,
                                                              std::string_view failure) const;

  // The data file at `relative` (a path of names below the directory, no
  // ".."), opened for reading. `refused(why)` forms the message of a
  // refusal: a link on the way, or no regular file at the end; a failure to
  // open is "failed to open file '<shown>': " + the system's text.
  template <class Refused>
  Result<UniqueFd, std::string> open_data(std::string_view relative, const std::string& shown,
                                          Refused&& refused) const {
    std::string why;
    auto fd = open_below(relative, why);
    if (!fd.ok()) return err("failed to open file '" + shown + "': " + fd.error());
    if (!why.empty()) return err(refused(why));
    return std::move(fd).value();
  }

 private:
  ImportDir(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // The open file, or a refusal in `why`, or an open failure as the error.
  Result<UniqueFd, std::string> open_below(std::string_view relative, std::string& why) const;

  UniqueFd fd_;
  std::string path_;
};

}  // namespace dadavid::cypher
