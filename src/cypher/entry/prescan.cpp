// The nesting pre-scan over the token list.
#include "cypher/entry/prescan.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "cypher/parser/keyword.h"

namespace dadavid::cypher {
namespace {

// Measures the nesting of a token list in one pass without parsing it. Each token is reduced to an
// effect, which the scan applies to a stack of frames and a few running totals before raising the
// peaks. A popped frame takes its cost and operators back out of the totals, so the peaks show the
// most that was open at one moment, not a sum over the text. The bottom frame stands for text
// outside brackets and is never popped.
enum class Effect : uint8_t { None, Open, Close, Operator, Reset, Clause, Semi, Case, End, Union };

constexpr std::array<std::string_view, 9> kOperatorWords = {
    "OR", "IN", "IS", "AND", "XOR", "NOT", "ENDS", "STARTS", "CONTAINS"};
constexpr std::array<std::string_view, 18> kClauseWords = {
    "SET",   "WITH",   "CALL",   "SKIP",   "MATCH",  "MERGE",  "WHERE",  "YIELD",   "ORDER",
    "LIMIT", "CREATE", "DELETE", "DETACH", "REMOVE", "RETURN", "UNWIND", "FOREACH", "OPTIONAL"};

template <size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return keyword_matches(text, w); });
}

Effect word_effect(std::string_view text) {
  if (keyword_matches(text, "CASE")) return Effect::Case;
  if (keyword_matches(text, "END")) return Effect::End;
  if (keyword_matches(text, "UNION")) return Effect::Union;
  if (is_one_of(text, kOperatorWords)) return Effect::Operator;
  if (is_one_of(text, kClauseWords)) return Effect::Clause;
  return Effect::None;
}

// The token's kind decides, not its place in the grammar: a star counts as an operator in count(*)
// too, and the three bracket kinds share one effect.
Effect token_effect(const Token& t, bool after_dot) {
  switch (t.kind) {
    case TokenKind::LParen:
    case TokenKind::LBrace:
    case TokenKind::LBrack:
      return Effect::Open;
    case TokenKind::RParen:
    case TokenKind::RBrace:
    case TokenKind::RBrack:
      return Effect::Close;
    case TokenKind::Eq:
    case TokenKind::Ne:
    case TokenKind::Lt:
    case TokenKind::Gt:
    case TokenKind::Le:
    case TokenKind::Ge:
    case TokenKind::RegexEq:
    case TokenKind::Plus:
    case TokenKind::Minus:
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::Percent:
    case TokenKind::Caret:
      return Effect::Operator;
    case TokenKind::Comma:
      return Effect::Reset;
    case TokenKind::Semi:
      return Effect::Semi;
    // A property name after a dot ("n.case") is no keyword.
    case TokenKind::Ident:
      return after_dot ? Effect::None : word_effect(t.text);
    default:
      return Effect::None;
  }
}

// `base` is what opening the frame cost and `chain` the operators since its last comma or clause
// keyword; popping refunds exactly these two. The bottom frame has base 0.
struct Frame {
  uint64_t base = 0;
  uint64_t chain = 0;
  bool is_case = false;
};

class Scan {
 public:
  Scan() { frames_.push_back(Frame{}); }

  // In "a + (b + c, d)" the first plus costs 21, the bracket brings 91 and the second plus 112;
  // the comma drops the inner chain, back to 91, and the closing bracket leaves 21. The peaks are
  // cost 112, depth 1 and chain 2.
  void step(Effect effect) {
    switch (effect) {
      case Effect::None:
        break;
      case Effect::Open:
        push(kBracketCost, false);
        break;
      case Effect::Close:
        // A closer with nothing open is ignored, since the other cases and the depth below rely on
        // a bottom frame.
        if (frames_.size() >= 2) pop();
        break;
      case Effect::Operator:
        ++frames_.back().chain;
        ++chain_total_;
        cost_ += kOperatorCost;
        break;
      case Effect::Reset:
        reset_chain();
        break;
      case Effect::Clause:
        reset_chain();
        ++clause_count_;
        break;
      case Effect::Semi:
        // Frames still open are dropped without popping, so the totals are zeroed directly; the
        // peaks stay and cover the whole text.
        frames_.resize(1);
        frames_.back().chain = 0;
        cost_ = chain_total_ = union_count_ = clause_count_ = 0;
        break;
      case Effect::Case:
        push(kCaseCost, true);
        break;
      case Effect::End:
        // An END whose innermost frame is not a CASE changes nothing.
        if (frames_.size() >= 2 && frames_.back().is_case) pop();
        break;
      case Effect::Union:
        ++union_count_;
        cost_ += kUnionCost;
        break;
    }
    peaks_.cost = std::max(peaks_.cost, cost_);
    peaks_.depth = std::max<uint64_t>(peaks_.depth, frames_.size() - 1);
    peaks_.chain = std::max(peaks_.chain, chain_total_);
    peaks_.unions = std::max(peaks_.unions, union_count_);
    peaks_.clauses = std::max(peaks_.clauses, clause_count_);
  }

  const NestingPeaks& peaks() const noexcept { return peaks_; }

 private:
  void push(uint64_t base, bool is_case) {
    frames_.push_back(Frame{base, 0, is_case});
    cost_ += base;
  }
  void pop() {
    const Frame f = frames_.back();
    frames_.pop_back();
    // These unsigned subtractions cannot wrap: the same amounts were added when the frame opened
    // and at each of its operators.
    cost_ -= f.base + kOperatorCost * f.chain;
    chain_total_ -= f.chain;
  }
  void reset_chain() {
    Frame& f = frames_.back();
    cost_ -= kOperatorCost * f.chain;
    chain_total_ -= f.chain;
    f.chain = 0;
  }

  std::vector<Frame> frames_;
  uint64_t cost_ = 0;
  uint64_t chain_total_ = 0;
  uint64_t union_count_ = 0;
  uint64_t clause_count_ = 0;
  NestingPeaks peaks_;
};

}  // namespace

NestingPeaks prescan_nesting(const std::vector<SpannedToken>& tokens) {
  Scan scan;
  bool after_dot = false;
  for (const SpannedToken& t : tokens) {
    scan.step(token_effect(t.token, after_dot));
    after_dot = t.token.kind == TokenKind::Dot;
  }
  return scan.peaks();
}

}  // namespace dadavid::cypher
