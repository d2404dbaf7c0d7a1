// Reading the scripts of an import directory into statements that may run,
// before any of them runs. A directory comes from outside, so a script may
// only do what an export writes there:
//   schema.cypher, index.cypher  CREATE INDEX and CREATE CONSTRAINT statements,
//                                split where the lexer finds a ';' (never
//                                inside a quoted name, a string or a comment);
//   copy.cypher                  one COPY statement per line, whose file is a
//                                relative path that stays inside the directory
//                                (no "..", no symbolic link leading out).
// Anything else fails the whole import with a message naming the file and
// the statement, and nothing has been written then.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cypher/entry/query_entry.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

// The statement texts of a script, trimmed of white space, empty ones left
// out. A text the lexer cannot read is one statement, whose parse fails.
std::vector<std::string> split_script_statements(std::string_view text);

struct ScriptStatement {
  std::string text;
  ParsedQuery parsed;
};

// The statements of schema.cypher or index.cypher (`file`, for messages);
// `error_word` is "schema" or "index": "<word> error on '<stmt>': <error>".
Result<std::vector<ScriptStatement>, std::string> read_schema_statements(
    std::string_view text, std::string_view file, std::string_view error_word);

// The COPY statements of copy.cypher, their paths resolved inside `dir` (a
// canonical path): the lines are read, trimmed, comment lines ("//", "--")
// and blank lines skipped, one trailing ';' dropped.
Result<std::vector<Statement::Copy>, std::string> read_copy_statements(
    std::string_view text, const std::filesystem::path& dir);

// The file a COPY line names, inside `dir`, or why it is refused.
Result<std::string, std::string> resolve_copy_path(const std::filesystem::path& dir,
                                                   std::string_view path);

}  // namespace dadavid::cypher
