// The directory an export is written into before it is published.
//
// An export is written into a fresh directory beside its target (same
// parent, a hidden name of its own), every file created new and synced,
// the directory synced; only then does it take the target's name, in one
// rename: an earlier export there is exchanged for the new one and removed
// whole. So the target name shows an earlier export or the complete new
// one, never a mix, whatever stops the export (a failure, an interrupt, a
// kill, a full disk), and a file or link planted in the target is never
// written through. The staging directory is removed unless it was
// published. A killed process leaves it behind, beside the target; its
// export held a lock on it while it ran (base/staging_lock.h), so the next
// export of the same target knows it for abandoned and removes it first.
//
// A target that holds anything an export does not write (another file, a
// folder) is refused before anything is written: replacing it whole would
// destroy what it holds.
#pragma once

#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace dadavid::cypher {

class ExportStaging {
 public:
  // Checks the target, creates its missing parents and the staging
  // directory. Errors begin "failed to create export directory: ".
  static Result<ExportStaging, std::string> begin(const std::string& target);
  ExportStaging(ExportStaging&& o) noexcept;
  ExportStaging& operator=(ExportStaging&&) = delete;
  ~ExportStaging();

  // The path of `name` inside the staging directory.
  std::string file(std::string_view name) const;
  // Syncs the directory and gives it the target's name; removes what it
  // replaced.
  Result<void, std::string> publish();

 private:
  ExportStaging(std::string target, std::string parent, std::string staging, UniqueFd lock);
  std::string target_, parent_, staging_;
  UniqueFd lock_;  // the writer's lock on the staging directory
  bool published_ = false;
};

}  // namespace dadavid::cypher
