// The text of an operating-system error number as messages show it:
// the system's message for the number followed by " (os error <number>)".
#pragma once

#include <cstring>
#include <string>

namespace dadavid {

inline std::string os_error_text(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace dadavid
