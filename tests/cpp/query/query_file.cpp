// Reading query files and comparing results; see query_file.h.
#include "query_file.h"

#include <algorithm>
#include <sstream>

#include "json/reader.h"
#include "json/writer.h"

namespace dadavid::testing {
namespace {

// A final newline adds no empty line: "a\n" gives just "a".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Keywords are matched against whole lines, so a carriage return left at the end would keep
    // "query" from being recognised.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool is_blank(const std::string& s) {
  return s.find_first_not_of(" \t") == std::string::npos;
}

// The lines of an expected block: up to the next blank line that is followed
// by a block keyword (or a comment), or the end of the file; plan texts may
// not hold blank lines of their own, results are one line.
bool starts_block(const std::string& line) {
  // A keyword must be the whole line, so text that merely begins with "query" does not count; for
  // a comment the first character is enough.
  return line == "setup" || line == "fixture" || line == "variants" || line == "query" ||
         line == "query ordered" || line == "explain" || (!line.empty() && line[0] == '#');
}

// Takes the half-open range [from, to) and puts newlines only between lines, so the text has none
// at its end.
std::string join(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    out += lines[i];
    if (i + 1 < to) out += '\n';
  }
  return out;
}

}  // namespace

QueryFile parse_query_file(const std::string& text) {
  QueryFile file;
  auto lines = split_lines(text);
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    file.error = "line " + std::to_string(i + 1) + ": " + why;
    return file;
  };
  while (i < lines.size()) {
    // Stays valid while i moves on, because lines is not changed during parsing; the messages
    // below still use it after ++i.
    const std::string& head = lines[i];
    // The blank test comes first because head[0] may only be read as a character of a non-empty
    // line.
    if (is_blank(head) || head[0] == '#') {
      ++i;
      continue;
    }
    QueryBlock block;
    block.line = static_cast<int>(i + 1);
    if (head == "variants") {
      if (!file.blocks.empty() || !file.variants.empty())
        return fail("variants must be the first block, and only one");
      for (++i; i < lines.size() && !is_blank(lines[i]); ++i)
        file.variants.push_back(lines[i] == "none" ? std::string() : lines[i]);
      if (file.variants.empty()) return fail("variants without a variant");
      continue;
    }
    if (head == "setup" || head == "fixture") {
      block.kind = head == "setup" ? BlockKind::Setup : BlockKind::Fixture;
      for (++i; i < lines.size() && !is_blank(lines[i]); ++i) block.statements.push_back(lines[i]);
      if (block.statements.empty()) return fail(head + " without statements");
      file.blocks.push_back(std::move(block));
      continue;
    }
    if (head == "query" || head == "query ordered") {
      block.kind = BlockKind::Query;
      block.ordered = head == "query ordered";
    } else if (head == "explain") {
      block.kind = BlockKind::Explain;
    } else {
      return fail("expected setup, fixture, query, query ordered or explain, found '" + head + "'");
    }
    static constexpr std::string_view kVectorizedError = "vectorized error: ";
    // rfind with position 0 matches only at the start of the line.
    auto is_directive = [](const std::string& line) {
      return line.rfind("params ", 0) == 0 || line.rfind("executor ", 0) == 0 ||
             line.rfind(kVectorizedError, 0) == 0;
    };
    // The query text runs to "----" or the first directive, so blank lines within it are kept.
    size_t start = ++i;
    while (i < lines.size() && lines[i] != "----" && !is_directive(lines[i])) ++i;
    if (i == lines.size()) return fail("query without ----");
    if (i == start) return fail("empty query text");
    block.statements.push_back(join(lines, start, i));
    // Directives may come in any order, and a repeated one replaces the earlier value.
    for (; i < lines.size() && is_directive(lines[i]); ++i) {
      if (lines[i].rfind("params ", 0) == 0) {
        block.params = lines[i].substr(7);
        continue;
      }
      if (lines[i].rfind(kVectorizedError, 0) == 0) {
        block.vectorized_error = lines[i].substr(kVectorizedError.size());
        continue;
      }
      const std::string executor = lines[i].substr(9);
      if (executor != "vectorized" && executor != "row")
        return fail("executor must be vectorized or row, found '" + executor + "'");
      // Without an executor line this stays unset, which is different from false, the value for
      // "row".
      block.expects_vectorized = executor == "vectorized";
    }
    if (i == lines.size() || lines[i] != "----") return fail("directives not followed by ----");
    start = ++i;
    // A second blank line or the end of the file also ends the text. A keyword directly below the
    // result, with no blank line between, is read as part of it.
    while (i < lines.size() &&
           !(is_blank(lines[i]) &&
             (i + 1 == lines.size() || starts_block(lines[i + 1]) || is_blank(lines[i + 1])))) {
      ++i;
    }
    if (i == start) return fail("no expected result after ----");
    block.expected = join(lines, start, i);
    file.blocks.push_back(std::move(block));
  }
  return file;
}

namespace {

// The records of a result sorted by their JSON text, for a multiset compare.
json::Value sorted_records(const json::Value& result) {
  const json::Value* records = result.find("records");
  // A result without a records array is returned as it is and compared whole.
  if (!records || !records->is_array()) return result;
  std::vector<std::pair<std::string, json::Value>> keyed;
  // The text is made once per record and kept beside it, so the sort does not write JSON at each
  // comparison. Duplicates stay: records 2, 1, 1 and 1, 2, 1 both become 1, 1, 2.
  for (const auto& r : records->as_array()) keyed.emplace_back(json::to_json(r), r);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Items items;
  for (auto& [_, r] : keyed) items.push_back(std::move(r));
  json::Value out = result;
  out.set("records", json::Value::array(std::move(items)));
  return out;
}

}  // namespace

std::optional<std::string> compare_results(const std::string& expected, const std::string& actual,
                                           bool ordered) {
  bool expected_error = expected.rfind("error: ", 0) == 0;
  bool actual_error = actual.rfind("error: ", 0) == 0;
  // Error texts are not JSON, so they are settled before parsing. One error against a result, or
  // two different texts, is a mismatch.
  if (expected_error || actual_error) {
    if (expected == actual) return std::nullopt;
    return "expected " + expected + "\n  actual " + actual;
  }
  auto e = json::read_json(expected);
  if (!e.ok()) return "expected result is not JSON: " + e.error().text() + "\n  actual " + actual;
  auto a = json::read_json(actual);
  if (!a.ok()) return "actual result is not JSON: " + a.error().text();
  // Both sides get the same treatment, since sorting only one would make equal results differ.
  json::Value ev = ordered ? e.value() : sorted_records(e.value());
  json::Value av = ordered ? a.value() : sorted_records(a.value());
  if (ev == av) return std::nullopt;
  // Shows the texts as they were given, not the sorted records.
  return "expected " + expected + "\n  actual " + actual;
}

}  // namespace dadavid::testing
