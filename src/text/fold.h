// Accent folding of the Latin-1 letters, the first step of tokenizing.
//
// Each character of U+00C0..U+00FF except × and ÷ becomes lower-case ASCII
// ("É" gives "e", "Æ" gives "ae", "ß" gives "ss", "Þ" gives "th"); everything
// else is copied unchanged, so Œ, Ł or Ÿ keep their form. The mapping is part
// of the stored index format: changing it orphans existing postings.
#pragma once

#include <string>
#include <string_view>

namespace dadavid::text {

// Folds UTF-8 text. Ill-formed UTF-8 sequences become U+FFFD, so the result
// is always well-formed and later steps never see broken input.
std::string fold(std::string_view utf8);

}  // namespace dadavid::text
