// The registry of open environments and its reset in a forked child.
#include "core/lmdb/registry.h"

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace dadavid::core::lmdb {

namespace {

std::atomic<Registry*> current{nullptr};
std::atomic<uint64_t> generation{0};
std::once_flag installed;

// The child of fork() has one thread and a copy of the parent's registry,
// whose lock another parent thread may have held at that instant. The copy
// is abandoned rather than cleared: its mutex may be locked for good, and
// the environments it lists are the parent's, not the child's.
void reset_in_child() {
  current.store(new Registry());
  generation.fetch_add(1);
}

void install() {
  current.store(new Registry());
  (void)pthread_atfork(nullptr, nullptr, reset_in_child);
}

}  // namespace

Registry& registry() {
  std::call_once(installed, install);
  return *current.load();
}

uint64_t fork_generation() {
  return generation.load(std::memory_order_relaxed);
}

std::optional<FileId> file_id(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<std::string> env_owning_file(const Registry& r, const FileId& file) {
  for (const auto& [dir, files] : r.open)
    if (files.data == file || files.lock == file) return dir;
  return std::nullopt;
}

}  // namespace dadavid::core::lmdb
