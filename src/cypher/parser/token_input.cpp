// The token input: primitive tests, failure recording and nesting limits.
#include "cypher/parser/token_input.h"

#include <algorithm>

namespace dadavid::cypher {

// Holds the parse position and moves it one token at a time. The accept tests advance pos_ on a
// match, while a miss goes through offer_mismatch to offer, which feeds failure_; furthest_error
// and errors later turn that into reportable values. The flag aborted_, set by enter, check_height
// or abort_too_deep, makes each test fail at once and silences offer, so rules unwind without
// special handling. Nothing here clears the flag again.
TokenInput::TokenInput(std::string_view text, const std::vector<SpannedToken>& tokens,
                       bool recording)
    : text_(text), tokens_(tokens), recording_(recording) {}

Span TokenInput::span_at(size_t index) const noexcept {
  if (index < tokens_.size()) return tokens_[index].span;
  return Span{text_.size(), text_.size()};
}

void TokenInput::offer(size_t index, const ExpectedItem& item) {
  if (!recording_ || aborted_) return;
  failure_.offer(index, item);
}

void TokenInput::offer_mismatch() {
  if (!recording_) return;
  offer(pos_, at_end() ? ExpectedItem::any() : ExpectedItem::something_else());
}

bool TokenInput::accept(TokenKind kind) {
  if (!aborted_ && !at_end() && tokens_[pos_].token.kind == kind) {
    ++pos_;
    return true;
  }
  offer_mismatch();
  return false;
}

bool TokenInput::accept_keyword(std::string_view keyword) {
  if (!aborted_ && !at_end() && token_is_keyword(keyword, tokens_[pos_].token)) {
    ++pos_;
    return true;
  }
  offer_mismatch();
  return false;
}

const Token* TokenInput::accept_name() {
  return accept_payload(TokenKind::Ident);
}

const Token* TokenInput::accept_payload(TokenKind kind) {
  if (!aborted_ && !at_end() && tokens_[pos_].token.kind == kind) return &tokens_[pos_++].token;
  offer_mismatch();
  return nullptr;
}

bool TokenInput::accept_any() {
  if (!aborted_ && !at_end()) {
    ++pos_;
    return true;
  }
  offer_mismatch();
  return false;
}

bool TokenInput::peek_keyword(std::string_view keyword) {
  if (!aborted_ && !at_end() && token_is_keyword(keyword, tokens_[pos_].token)) return true;
  offer_mismatch();
  return false;
}

bool TokenInput::peek_any() {
  if (!aborted_ && !at_end()) return true;
  offer_mismatch();
  return false;
}

SyntaxError TokenInput::furthest_error() const {
  SyntaxError e;
  const auto at = static_cast<size_t>(failure_.position());
  e.span = span_at(at);
  if (failure_.message()) {
    e.reason = *failure_.message();
  } else {
    SyntaxError::ExpectedFound ef;
    // At the end of the input there is no token to clone, so found stays unset and the span is the
    // empty one at the text's end.
    if (at < tokens_.size()) ef.found = clone_token(tokens_[at].token);
    ef.expected = failure_.expected();
    e.reason = std::move(ef);
  }
  return e;
}

std::vector<SyntaxError> TokenInput::errors() const {
  std::vector<SyntaxError> out = recorded_;
  if (failure_.present()) out.push_back(furthest_error());
  return out;
}

bool TokenInput::enter() noexcept {
  ++depth_;
  peak_depth_ = std::max(peak_depth_, depth_);
  // Depth 10000 still passes and 10001 aborts. The count is raised even then, because NestingScope
  // lowers it on every exit.
  if (depth_ > kMaxNesting) aborted_ = true;
  return !aborted_;
}

ExprPtr TokenInput::check_height(ExprPtr e) {
  if (!e) return e;
  peak_height_ = std::max(peak_height_, e->height());
  if (e->height() > kMaxNesting) {
    aborted_ = true;
    return nullptr;
  }
  return e;
}

TokenInput::MemoSlot& TokenInput::memo(size_t index) {
  // The extra slot serves the end position, and keeps the table non-empty after sizing, so it is
  // never resized and references to slots stay valid.
  if (memo_.empty()) memo_.resize(tokens_.size() + 1);
  return memo_[index];
}

bool TokenInput::should_keep(MemoSlot& slot) noexcept {
  if (slot.visits == 0) return false;
  if (keep_depth_ == 0 || slot.seen_in_keep == keep_id_) return true;
  // Example: in keeping parse 3, a slot last marked 1 is marked 3 and not kept; its next visit in
  // parse 3 returns true.
  slot.seen_in_keep = keep_id_;
  return false;
}

}  // namespace dadavid::cypher
