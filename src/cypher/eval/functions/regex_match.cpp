// Unicode class rewrites, the per-thread cache of compiled patterns and the
// anchored match.
#include "cypher/eval/functions/regex_match.h"

#include <re2/re2.h>

#include <memory>
#include <unordered_map>

namespace dadavid::cypher::fn {
namespace {

// The members of the two set classes, usable inside brackets.
constexpr std::string_view kWordMembers = R"(\p{L}\p{M}\p{Nd}\p{Pc})";
constexpr std::string_view kSpaceMembers =
    R"(\t-\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

// Appends the Unicode form of the class escape `\e`; false for any other
// escape, which stays as written. Inside brackets the negated set classes
// stay too: the engine has no set difference to express them with.
bool append_unicode_class(std::string& out, char e, bool in_class) {
  std::string_view members;
  bool negated = false;
  switch (e) {
    case 'd':
      out += R"(\p{Nd})";
      return true;
    case 'D':
      out += R"(\P{Nd})";
      return true;
    case 's':
    case 'S':
      members = kSpaceMembers;
      negated = e == 'S';
      break;
    case 'w':
    case 'W':
      members = kWordMembers;
      negated = e == 'W';
      break;
    default:
      return false;
  }
  if (in_class) {
    if (negated) return false;
    out += members;
    return true;
  }
  out += negated ? "[^" : "[";
  out += members;
  out += ']';
  return true;
}

constexpr size_t kCacheCapacity = 64;

struct Compiled {
  std::unique_ptr<RE2> re;  // null when the pattern is invalid
  std::string error;        // the message then
};

RE2::Options engine_options() {
  RE2::Options o;
  o.set_log_errors(false);  // the program writes no log
  return o;
}

Compiled compile(std::string_view pattern) {
  static const RE2::Options options = engine_options();
  Compiled c;
  auto re = std::make_unique<RE2>(re2::StringPiece(unicode_class_pattern(pattern)), options);
  if (re->ok()) {
    c.re = std::move(re);
    return c;
  }
  // Report the error about the text the user wrote, not about the rewrite.
  RE2 as_written(re2::StringPiece(pattern.data(), pattern.size()), options);
  c.error = "invalid regex: " + (as_written.ok() ? re->error() : as_written.error());
  return c;
}

// Looked up by the pattern's view, so a hit builds no key string.
struct PatternHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using PatternCache = std::unordered_map<std::string, Compiled, PatternHash, std::equal_to<>>;

PatternCache& thread_pattern_cache() {
  thread_local PatternCache cache;
  return cache;
}

const Compiled& cached(std::string_view pattern) {
  PatternCache& cache = thread_pattern_cache();
  auto it = cache.find(pattern);
  if (it != cache.end()) return it->second;
  if (cache.size() >= kCacheCapacity) cache.clear();
  return cache.emplace(std::string(pattern), compile(pattern)).first->second;
}

}  // namespace

void prepare_pattern_cache() noexcept {
  (void)thread_pattern_cache();
}

std::string unicode_class_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  bool in_class = false;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char e = p[i + 1];
      if (e == 'Q') {
        // \Q...\E is literal text: copied as it stands, up to \E or the end.
        size_t end = p.find("\\E", i + 2);
        size_t stop = end == std::string_view::npos ? p.size() : end + 2;
        out.append(p.substr(i, stop - i));
        i = stop - 1;
        continue;
      }
      if (!append_unicode_class(out, e, in_class)) out.append(p.substr(i, 2));
      ++i;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out.push_back(c);
      // A ']' right after '[' or '[^' is a member, not the end.
      if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
      if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
      continue;
    }
    if (in_class && c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      // A POSIX class such as [:alpha:] inside brackets.
      size_t end = p.find(":]", i + 2);
      if (end != std::string_view::npos) {
        out.append(p.substr(i, end + 2 - i));
        i = end + 1;
        continue;
      }
    }
    if (in_class && c == ']') in_class = false;
    out.push_back(c);
  }
  return out;
}

Result<bool, std::string> regex_full_match(std::string_view pattern, std::string_view text) {
  const Compiled& c = cached(pattern);
  if (!c.re) return err(c.error);
  return c.re->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH,
                     nullptr, 0);
}

}  // namespace dadavid::cypher::fn
