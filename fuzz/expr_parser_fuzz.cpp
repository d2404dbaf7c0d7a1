// Fuzzes the lexer and the expression parser with arbitrary bytes. Besides
// not crashing, leaking or hanging, every outcome must hold together: token
// spans in order and inside the text, a parsed tree equal to its copy and
// printable, and a failure with a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cypher/parser/ast_debug.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/parser/lexer.h"

using namespace dadavid::cypher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) {
    if (tokens.error().empty() || render_lex_errors(tokens.error()).empty()) __builtin_trap();
    return 0;
  }
  uint64_t last_end = 0;
  for (const auto& t : tokens.value()) {
    if (t.span.start < last_end || t.span.end <= t.span.start || t.span.end > size)
      __builtin_trap();
    last_end = t.span.end;
  }
  auto parsed = parse_expression_tokens(text, tokens.value());
  if (!parsed.ok()) {
    if (parsed.error().empty()) __builtin_trap();
    return 0;
  }
  const Expr& tree = *parsed.value();
  ExprPtr copy = clone_expr(tree);
  if (!(*copy == tree) || copy->height() != tree.height()) __builtin_trap();
  if (debug_text(*copy) != debug_text(tree)) __builtin_trap();
  return 0;
}
