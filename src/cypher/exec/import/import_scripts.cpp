// The scripts of an import directory, read and checked before anything runs.
#include "cypher/exec/import/import_scripts.h"

#include <cctype>

#include "base/path_text.h"
#include "base/white_space.h"
#include "cypher/parser/lexer.h"

namespace dadavid::cypher {
namespace {

std::string_view trim(std::string_view s) {
  return trim_unicode_white_space(s);
}

// A piece of nothing but white space adds no statement, so a doubled ';' or the newline after the
// last one does no harm. A piece holding only a comment is not blank and is kept.
void add_piece(std::vector<std::string>& out, std::string_view piece) {
  piece = trim(piece);
  if (!piece.empty()) out.emplace_back(piece);
}

// Both schema.cypher and index.cypher are checked against this one set, so either kind is accepted
// in either file.
bool is_schema_kind(StatementKind k) {
  return k == StatementKind::CreateIndex || k == StatementKind::CreateConstraint;
}

// The longest keyword a message names; a longer word is no keyword.
constexpr size_t kMaxKeyword = 16;

// A COPY path relative to the import directory, or why it is refused.
Result<std::string, std::string> relative_copy_path(std::string_view path) {
  if (path.empty()) return err(refused_copy_text(path, "no file named"));
  if (path_holds_nul(path))
    return err(refused_copy_text(path, "the path holds a NUL byte, which no file name can hold"));
  if (path.front() == '/')
    return err(refused_copy_text(path, "an import reads only files inside its directory"));
  // Whole names are compared, not substrings: "a..b.csv" passes, while "a/../b.csv" is refused
  // even though it would end inside the directory.
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(from, slash - from) == "..")
      return err(refused_copy_text(path, "the path leaves the import directory"));
    from = slash + 1;
  }
  // The text goes back as written; empty and "." names stay in it, and ImportDir skips them when
  // it opens the file.
  return std::string(path);
}

}  // namespace

std::vector<std::string> split_script_statements(std::string_view text) {
  std::vector<std::string> out;
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) {
    add_piece(out, text);
    return out;
  }
  // For "A; B;" the tokens end at 2 and 5, giving the pieces "A" and " B"; the rest from 5 is
  // empty and dropped. A last statement without ';' is that rest.
  size_t from = 0;
  for (const SpannedToken& t : *tokens) {
    if (t.token.kind != TokenKind::Semi) continue;
    add_piece(out, text.substr(from, t.span.start - from));
    from = t.span.end;
  }
  add_piece(out, text.substr(from));
  return out;
}

std::string statement_keyword(std::string_view text) {
  size_t n = 0;
  // The count may run one past kMaxKeyword, which tells a word of exactly 16 letters (kept) from a
  // longer one (n is 17, so "no keyword"). The cast matters because isalpha is undefined for
  // negative char values.
  while (n < text.size() && n <= kMaxKeyword && std::isalpha(static_cast<unsigned char>(text[n])))
    ++n;
  if (n == 0 || n > kMaxKeyword) return "no keyword";
  std::string word(text.substr(0, n));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

std::string refused_copy_text(std::string_view path, std::string_view why) {
  return "refused COPY of '" + shown_path(path) + "' in copy.cypher: " + std::string(why);
}

Result<std::vector<ScriptStatement>, std::string> read_schema_statements(
    std::string_view text, std::string_view file, std::string_view error_word) {
  std::vector<ScriptStatement> out;
  size_t number = 0;
  for (std::string& piece : split_script_statements(text)) {
    // Counts only the pieces kept by the split, so blank ones do not shift the number.
    ++number;
    const std::string which = "statement " + std::to_string(number) + " of " + std::string(file) +
                              " (" + statement_keyword(piece) + ")";
    auto parsed = parse_query(piece);
    // Only the prefix for the error's kind is reported; the parser's own text is left out, as it
    // could repeat the script.
    if (!parsed.ok())
      return err(std::string(error_word) + " error on " + which + ": " +
                 std::string(cypher_error_prefix(parsed.error().kind)) +
                 "the statement does not parse");
    if (!is_schema_kind(parsed->statement->kind()))
      return err("unexpected statement in " + std::string(file) +
                 " (only CREATE INDEX and CREATE CONSTRAINT may run there): " + which);
    out.push_back({std::move(piece), std::move(parsed).value()});
  }
  return out;
}

Result<std::vector<ImportCopy>, std::string> read_copy_statements(std::string_view text,
                                                                  const std::string& dir) {
  std::vector<ImportCopy> out;
  size_t from = 0, number = 0;
  // Lines are cut before any lexing, so a COPY statement cannot span two lines, not even inside a
  // quoted string.
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(from, end - from));
    from = end + 1;
    // Counted before the skip below, so the number is the line's real position in the file.
    ++number;
    if (line.empty() || line.starts_with("//") || line.starts_with("--")) continue;
    if (line.back() == ';') line.remove_suffix(1);
    const std::string stmt(line);
    const std::string which =
        "line " + std::to_string(number) + " (" + statement_keyword(stmt) + ")";
    auto parsed = parse_query(stmt);
    if (!parsed.ok())
      return err("parse error on copy.cypher " + which + ": " +
                 std::string(cypher_error_prefix(parsed.error().kind)) +
                 "the statement does not parse");
    auto* copy = parsed->statement->get_if<Statement::Copy>();
    if (!copy)
      return err("unexpected statement in copy.cypher " + which +
                 ": only COPY statements may run there");
    std::string relative = DADAVID_TRY(relative_copy_path(copy->path));
    // "/data/x" and "/data/x/" both give "/data/x/a.csv" for "a.csv"; an empty `dir` adds no
    // slash, which would make the path absolute.
    std::string shown = dir.empty() || dir.back() == '/' ? dir + relative : dir + "/" + relative;
    // `copy` points into `parsed`, which ends with this iteration, so the target and options are
    // copied out.
    out.push_back(ImportCopy{
        Statement::Copy{copy->target, std::move(shown),
                        copy->options ? std::optional(clone(*copy->options)) : std::nullopt},
        std::move(relative)});
  }
  return out;
}

}  // namespace dadavid::cypher
