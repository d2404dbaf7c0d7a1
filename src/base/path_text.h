// Paths that come from outside (a statement's text, a parameter, an
// import's scripts) reach the operating system as C strings, which end at
// the first NUL byte: 'victim\0.csv' would open victim. No file name can
// hold the byte, so such a path names nothing and is refused before any
// file is opened.
#pragma once

#include <string>
#include <string_view>

namespace dadavid {

inline bool path_holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

// The path as a message may quote it: each NUL byte written as \0.
inline std::string shown_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

// "<what> '<path>' holds a NUL byte, which no file name can hold".
inline std::string nul_in_path_text(std::string_view what, std::string_view path) {
  return std::string(what) + " '" + shown_path(path) +
         "' holds a NUL byte, which no file name can hold";
}

}  // namespace dadavid
