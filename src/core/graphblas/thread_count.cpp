// Thread-count resolution: the strict environment parser with its Unicode
// trim, and the platform's available parallelism.
#include "core/graphblas/thread_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dadavid::core {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t utf8_at(std::string_view s, size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len;
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  // The accepted lead bytes leave out 0x80 to 0xBF, which only continue a sequence, 0xC0 and 0xC1,
  // which could only begin overlong forms, and 0xF5 upward, which would pass U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop below, which reads up to s[i + len - 1]; a sequence cut off by the
  // end of the text counts as invalid.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six low bits: C2 A0 starts as 0x02 and becomes (0x02 << 6) |
    // 0x20 = 0xA0, the no-break space.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Cgroup CPU quota as a whole number of CPUs (rounded up), if one is set.
std::optional<uint64_t> quota_cpus(const std::string& quota_text, const std::string& period_text) {
  if (quota_text.empty() || quota_text == "max") return std::nullopt;
  char* end = nullptr;
  const long long quota = std::strtoll(quota_text.c_str(), &end, 10);
  // Version 1 writes -1 for no limit, and strtoll gives 0 for text that is not a number; both end
  // here as no quota.
  if (quota <= 0) return std::nullopt;
  const long long period = std::strtoll(period_text.c_str(), &end, 10);
  if (period <= 0) return std::nullopt;
  // Adding period - 1 rounds up: a quota of 150000 in a period of 100000 gives 249999 / 100000 = 2
  // CPUs.
  return std::max<uint64_t>(1, static_cast<uint64_t>((quota + period - 1) / period));
}

// A file that cannot be opened gives the empty string, which cgroup_quota takes as a sign to try
// the next directory.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// The cgroup directory of this process for a controller ("" = version 2).
std::optional<std::string> cgroup_dir(const std::string& controller) {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    // hierarchy-id:controllers:path
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    // The commas around both sides make this a whole-name match: "cpu" is found in "cpu,cpuacct"
    // but not in "cpuset".
    if (controller.empty()
            ? controllers.empty()
            : (("," + controllers + ",").find("," + controller + ",") != std::string::npos))
      return path;
  }
  return std::nullopt;
}

std::optional<uint64_t> cgroup_quota() {
  if (auto dir = cgroup_dir("")) {
    for (const std::string& base : {"/sys/fs/cgroup" + *dir, std::string("/sys/fs/cgroup")}) {
      std::istringstream max(first_line(base + "/cpu.max"));
      std::string quota, period;
      // The first file with both fields decides, even when it says "max": the result is then none,
      // and neither the mount root nor version 1 is consulted.
      if (max >> quota >> period) return quota_cpus(quota, period);
    }
  }
  if (auto dir = cgroup_dir("cpu")) {
    for (const std::string& base : {"/sys/fs/cgroup/cpu" + *dir, std::string("/sys/fs/cgroup/cpu"),
                                    "/sys/fs/cgroup/cpu,cpuacct" + *dir}) {
      const std::string quota = first_line(base + "/cpu.cfs_quota_us");
      if (!quota.empty()) return quota_cpus(quota, first_line(base + "/cpu.cfs_period_us"));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> parse_thread_env(std::string_view text) {
  // Trim white space at both ends, checking UTF-8 on the way.
  std::vector<std::pair<size_t, size_t>> chars;  // (offset, length) of each code point
  // The whole text is decoded before trimming, so one invalid byte anywhere rejects the value. The
  // recorded offsets let the trim step back from the end by whole code points.
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = utf8_at(text, i, cp);
    if (len == 0) return std::nullopt;
    chars.emplace_back(i, len);
    i += len;
  }
  size_t first = 0, last = chars.size();
  auto white = [&](size_t k) {
    char32_t cp;
    utf8_at(text, chars[k].first, cp);
    return is_white_space(cp);
  };
  while (first < last && white(first)) ++first;
  while (last > first && white(last - 1)) --last;
  if (first == last) return std::nullopt;
  std::string_view body = text.substr(
      chars[first].first, chars[last - 1].first + chars[last - 1].second - chars[first].first);

  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : body) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps: after 1844674407370955161 a digit 5 still
    // fits and gives UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<uint64_t> available_parallelism() {
  std::optional<uint64_t> count;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) count = static_cast<uint64_t>(n);
  }
  // The affinity call can fail where the kernel's CPU mask is larger than cpu_set_t, so the online
  // count stands in for it.
  if (!count) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) count = static_cast<uint64_t>(online);
  }
  // A quota can only lower a known count: 8 CPUs with a quota of 2 give 2, with a quota of 16
  // still 8. It stands alone when no count was found.
  if (auto quota = cgroup_quota()) count = count ? std::min(*count, *quota) : *quota;
  return count;
}

uint32_t resolve_thread_count_with(
    int32_t requested, const std::function<std::optional<std::string_view>(const char*)>& env,
    std::optional<uint64_t> parallelism) {
  if (requested >= 1) return std::min<uint32_t>(static_cast<uint32_t>(requested), kMaxThreads);
  for (const char* name : {"DADAVID_NUM_THREADS", "OMP_NUM_THREADS"}) {
    auto text = env(name);
    if (!text) continue;
    // An unusable value does not end the search: "0" in the first variable lets the second decide.
    // The cap is applied in 64 bits because narrowing first would turn 4294967297 into 1 instead
    // of 64.
    if (auto v = parse_thread_env(*text))
      return static_cast<uint32_t>(std::min<uint64_t>(*v, kMaxThreads));
  }
  if (parallelism && *parallelism > 0)
    return static_cast<uint32_t>(std::min<uint64_t>(*parallelism, kMaxThreads));
  return 1;
}

uint32_t resolve_thread_count(int32_t requested) {
  // The empty env function is fine here because a request of at least 1 returns before env is
  // called; this path also skips the system queries.
  if (requested >= 1) return resolve_thread_count_with(requested, nullptr, std::nullopt);
  return resolve_thread_count_with(
      requested,
      [](const char* name) -> std::optional<std::string_view> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        // The view points into the process environment, not a copy, so it holds only while that
        // variable stays unchanged; it is parsed right after this call.
        return std::string_view(v);
      },
      available_parallelism());
}

}  // namespace dadavid::core
