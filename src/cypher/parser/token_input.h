// The token input every grammar rule reads: the tokens of one query text, a
// position that rules advance and rewind, the furthest failure, and the
// parse-wide state the recursive grammar needs (nesting depth, stack guard,
// remembered expression results).
//
// Every primitive test goes through this class and offers its failure
// through `offer`, the one recording function: a test that meets another
// token offers "something else" at that token, and a read at the end of the
// input offers "any". Rewinding never removes what was offered. Only the
// furthest failure survives (syntax_error.h).
//
// The expression grammar, the pattern rules and the clause grammar all run
// on one TokenInput per parse. It borrows the text and the tokens, which
// must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/keyword.h"
#include "cypher/parser/stack_guard.h"
#include "cypher/parser/syntax_error.h"
#include "cypher/parser/token.h"

namespace dadavid::cypher {

inline constexpr std::string_view kNestingTooDeep =
    "SyntaxError: query is too deeply nested; reduce nesting of brackets, CASE expressions, UNION "
    "clauses, or chained operators";

// The deepest nesting a parse accepts, counted both as nested expression
// parses and as the height of any expression tree built. Every text the
// nesting pre-scan admits stays below it; it stops shapes the pre-scan does
// not see (accessor chains, STARTS WITH chains) from building trees that
// later stages could not walk.
inline constexpr uint32_t kMaxNesting = 10000;

class TokenInput {
 public:
  // Without `recording`, failures are not kept: a parse takes the same path
  // either way, so a caller may parse without recording first and parse
  // again with it only when the text fails and the error is wanted.
  TokenInput(std::string_view text, const std::vector<SpannedToken>& tokens, bool recording = true);

  std::string_view text() const noexcept { return text_; }
  const std::vector<SpannedToken>& tokens() const noexcept { return tokens_; }
  size_t pos() const noexcept { return pos_; }
  void rewind(size_t p) noexcept { pos_ = p; }
  bool at_end() const noexcept { return pos_ >= tokens_.size(); }
  // The token at the position without testing it; null at the end.
  const SpannedToken* peek() const noexcept { return at_end() ? nullptr : &tokens_[pos_]; }
  // The span of the token at `index`; n..n at the end (n the text length).
  Span span_at(size_t index) const noexcept;

  // Primitive tests. On success they consume the token (the lookaheads
  // don't); on failure they consume nothing and offer the failure.
  bool accept(TokenKind kind);
  bool accept_keyword(std::string_view keyword);
  // An Ident of any text; null on failure.
  const Token* accept_name();
  // A token of the given payload kind (Integer, Float, Str, Param); null on
  // failure.
  const Token* accept_payload(TokenKind kind);
  // Some token, whatever it is.
  bool accept_any();
  bool peek_keyword(std::string_view keyword);
  bool peek_any();
  // Offers "something else" at the position, or "any" at the end.
  void offer_mismatch();

  // The one function through which every failure is recorded.
  void offer(size_t index, const ExpectedItem& item);
  // Records an error without failing.
  void record(SyntaxError e) { recorded_.push_back(std::move(e)); }
  // The errors recorded along the way, then the furthest failure.
  std::vector<SyntaxError> errors() const;
  SyntaxError furthest_error() const;
  bool has_failure() const noexcept { return failure_.present(); }

  // The nesting limit. Once exceeded the parse is aborted: every test
  // fails, nothing more is offered, and the caller reports kNestingTooDeep.
  bool aborted() const noexcept { return aborted_; }
  void abort_too_deep() noexcept { aborted_ = true; }
  // Accepts a built node unless it is taller than the limit.
  ExprPtr check_height(ExprPtr e);
  uint32_t peak_height() const noexcept { return peak_height_; }
  uint32_t peak_depth() const noexcept { return peak_depth_; }

  // Entered around each nested expression parse.
  class NestingScope {
   public:
    explicit NestingScope(TokenInput& in) : in_(in), ok_(in.enter()) {}
    ~NestingScope() { --in_.depth_; }
    bool ok() const noexcept { return ok_; }

   private:
    TokenInput& in_;
    bool ok_;
  };

  StackGuard& stack() noexcept { return stack_; }

  // Remembered results of the expression grammar's primaries (an atom with
  // its accessor chain), one slot per token position. A first visit keeps
  // only whether it succeeded and where it ended; a repeated visit of a
  // success keeps a copy of the tree, which later visits copy.
  //
  // A primary nested in one that is keeping its tree is already held by
  // that copy, and is reached again through it: copying it as well would
  // copy every level of a nested expression once per enclosing level. So
  // inside a keeping primary a nested one keeps its tree only when it is
  // visited a second time within that same keeping parse.
  struct MemoSlot {
    uint8_t visits = 0;
    bool ok = false;
    uint32_t end = 0;
    uint32_t seen_in_keep = 0;  // the keeping parse that last visited it
    ExprPtr tree;
  };
  MemoSlot& memo(size_t index);

  // Whether a repeated visit of `slot` keeps its tree; marks the visit.
  bool should_keep(MemoSlot& slot) noexcept;
  // Entered around the parse of a primary that keeps its tree.
  class KeepScope {
   public:
    KeepScope(TokenInput& in, bool keep) noexcept : in_(in), keep_(keep) {
      if (keep_ && in_.keep_depth_++ == 0) ++in_.keep_id_;
    }
    ~KeepScope() {
      if (keep_) --in_.keep_depth_;
    }
    KeepScope(const KeepScope&) = delete;
    KeepScope& operator=(const KeepScope&) = delete;

   private:
    TokenInput& in_;
    bool keep_;
  };

 private:
  bool enter() noexcept;

  std::string_view text_;
  const std::vector<SpannedToken>& tokens_;
  size_t pos_ = 0;
  FurthestFailure failure_;
  std::vector<SyntaxError> recorded_;
  bool recording_;
  bool aborted_ = false;
  uint32_t depth_ = 0;
  uint32_t peak_depth_ = 0;
  uint32_t peak_height_ = 0;
  StackGuard stack_;
  std::vector<MemoSlot> memo_;
  uint32_t keep_depth_ = 0;  // keeping primaries being parsed
  uint32_t keep_id_ = 0;     // the outermost one's number
};

}  // namespace dadavid::cypher
