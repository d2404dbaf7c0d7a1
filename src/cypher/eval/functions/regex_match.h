// The regular-expression match of `=~`: the whole subject must match the
// pattern.
//
// The engine is RE2: linear-time matching without backtracking, with a
// memory budget per compiled pattern, so no pattern can stall a query. The
// pattern is compiled on its own and matched anchored at both ends of the
// subject; it is never pasted into a larger pattern, so an unbalanced group
// such as "a)|(b" stays the invalid pattern it is.
//
// Classes: \d, \s and \w (and \D, \S, \W outside brackets) are rewritten to
// their Unicode forms before compiling (\d is \p{Nd}; \s is White_Space; \w
// is letters, marks, decimal digits and connector punctuation). Inside
// brackets \S and \W, the word boundaries \b and \B, and the POSIX classes
// such as [[:alpha:]] keep the engine's ASCII meaning.
//
// Compiled patterns are kept per thread (a bounded cache, cleared when it
// fills), so a pattern evaluated once per row compiles once per thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace dadavid::cypher::fn {

// Whether `text` matches all of `pattern`; "invalid regex: " and the engine's
// message (about the pattern as written) when the pattern does not compile.
Result<bool, std::string> regex_full_match(std::string_view pattern, std::string_view text);

// The pattern with its Unicode class rewrites, as it is compiled.
std::string unicode_class_pattern(std::string_view pattern);

// Makes the calling thread's (empty) cache of compiled patterns
// (base/thread_storage.h).
void prepare_pattern_cache() noexcept;

}  // namespace dadavid::cypher::fn
