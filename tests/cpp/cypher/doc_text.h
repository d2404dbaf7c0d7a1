// Reading the user documentation under docs/ from the tests that keep it in
// step with the registries it describes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace dadavid::cypher::testing {

// The lines of docs/<name>; empty when the file cannot be read.
inline std::vector<std::string> doc_lines(std::string_view name) {
  std::ifstream in(std::string(DADAVID_DOCS_DIR) + "/" + std::string(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the section that the line `heading` opens, up to the next
// heading of the same or a higher level.
inline std::vector<std::string> doc_section(const std::vector<std::string>& lines,
                                            std::string_view heading) {
  std::vector<std::string> out;
  size_t level = heading.find_first_not_of('#');
  bool inside = false;
  for (const std::string& line : lines) {
    if (inside) {
      size_t hashes = line.find_first_not_of('#');
      if (hashes != std::string::npos && hashes > 0 && hashes <= level && line[hashes] == ' ')
        break;
      out.push_back(line);
    } else if (line == heading) {
      inside = true;
    }
  }
  return out;
}

// The texts between backticks on a line, in order.
inline std::vector<std::string> backticked(std::string_view line) {
  std::vector<std::string> out;
  for (size_t at = line.find('`'); at != std::string_view::npos;) {
    size_t end = line.find('`', at + 1);
    if (end == std::string_view::npos) break;
    out.emplace_back(line.substr(at + 1, end - at - 1));
    at = line.find('`', end + 1);
  }
  return out;
}

}  // namespace dadavid::cypher::testing
