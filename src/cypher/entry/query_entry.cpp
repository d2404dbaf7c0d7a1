// The parse entry and the cached parse.
#include "cypher/entry/query_entry.h"

#include "cypher/entry/parse_thread.h"
#include "cypher/entry/pattern_pairs.h"
#include "cypher/entry/prescan.h"
#include "cypher/entry/statement_driver.h"
#include "cypher/parser/lexer.h"
#include "cypher/parser/syntax_error.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {
namespace {

// Turns a query text into a validated statement marked deep or not, directly or through the
// calling thread's cache. The text passes lexing, the pre-scan limits, parsing, the pattern pair
// limits and validation in that order, and the first failure ends it. A large stack comes in at
// one of two points: for parsing and validation together when the pre-scan or the token count asks
// for it, or for validation alone when only the parsed tree proves deep. Each outcome also says
// whether it would repeat, which decides if it may be cached.
struct Outcome {
  Result<ParsedQuery, CypherError> result;
  // Whether the same text would fail the same way again.
  bool deterministic = true;
};

// Naming only the volume limit fits both refusals: more than 100,000 pairs need at least 448
// relationships, hence over 896 nodes and relationships, and that volume is far above 8,388,608.
std::string too_many_pattern_pairs(const PatternPairPeaks& peaks) {
  return "SyntaxError: the patterns of one MATCH have " + std::to_string(peaks.volume_pairs) +
         " pairs of relationships to keep apart among " + std::to_string(peaks.volume_elements) +
         " nodes and relationships, more than are planned (at most " +
         std::to_string(kMaxPatternPairVolume) +
         " pairs times nodes and relationships); use fewer comma-separated patterns in one MATCH";
}

std::string too_many_clauses_text() {
  return "SyntaxError: the statement has more than " + std::to_string(kMaxClauses) +
         " clauses; split it into several statements";
}

bool grammar_is_deep(const ParsedSequence& p) {
  return p.peak_depth >= kDeepGrammarNesting || p.peak_height >= kDeepGrammarNesting;
}

// Parses and validates; `large_stack` when already on a large stack.
// Validation walks the tree recursively, so a tree the grammar found deep
// is validated on a large stack.
Outcome parse_and_validate(std::string_view text, const std::vector<SpannedToken>& tokens,
                           bool deep_by_prescan, bool large_stack) {
  auto parsed = parse_statement_sequence(text, tokens);
  if (!parsed.ok()) return {err(std::move(parsed).error())};
  Statement& statement = *parsed.value().statement;
  const PatternPairPeaks peaks = pattern_pair_peaks(statement);
  const uint64_t pairs = peaks.pairs;
  if (pairs > kMaxPatternPairs || peaks.volume > kMaxPatternPairVolume)
    return {err(CypherError::parse(too_many_pattern_pairs(peaks)))};
  // By pairs alone, 23 one-relationship patterns (253 pairs) stay shallow and 24 (276) are deep.
  // That marks the statement for execution but does not move its validation to another thread.
  const bool deep =
      deep_by_prescan || grammar_is_deep(parsed.value()) || pairs >= kDeepPatternPairs;
  std::optional<CypherError> invalid;
  if (large_stack || !grammar_is_deep(parsed.value())) {
    invalid = prepare_and_validate(statement);
  } else {
    auto ran = run_with_large_stack([&] { invalid = prepare_and_validate(statement); });
    // Tested before `invalid`, which is still empty when the thread never ran and would then pass
    // for a valid statement.
    if (!ran.ok()) return {err(CypherError::parse(parse_thread_failure_text(ran.error()))), false};
  }
  if (invalid) return {err(std::move(*invalid))};
  return {ParsedQuery{std::move(parsed.value().statement), deep}};
}

Outcome parse_query_outcome(std::string_view text) {
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) return {err(CypherError::parse(render_lex_errors(tokens.error())))};
  const NestingPeaks peaks = prescan_nesting(tokens.value());
  if (nesting_too_deep(peaks)) return {err(CypherError::parse(std::string(kNestingTooDeep)))};
  if (too_many_clauses(peaks)) return {err(CypherError::parse(too_many_clauses_text()))};
  const bool long_text = tokens.value().size() > kShallowTokens;
  const bool deep = nesting_is_deep(peaks) || long_text;
  // Separate from `deep`: three nested brackets cost only 210 yet need the parse thread for their
  // depth, while 41 chained operators inside two brackets cost 1001, so they are deep but still
  // parse here.
  if (!needs_parse_thread(peaks) && !long_text)
    return parse_and_validate(text, tokens.value(), deep, false);

  std::optional<Outcome> outcome;
  // Passing true keeps validation on this same thread instead of handing it to a second one.
  // `outcome` is filled only if the work runs to its end, so it is read after the check of `ran`.
  auto ran = run_with_large_stack(
      [&] { outcome.emplace(parse_and_validate(text, tokens.value(), deep, true)); });
  if (!ran.ok()) return {err(CypherError::parse(parse_thread_failure_text(ran.error()))), false};
  return std::move(*outcome);
}

SharedParse share(ParsedQuery&& parsed) {
  return SharedParse{std::shared_ptr<const Statement>(std::move(parsed.statement)), parsed.deep};
}

CachedParse to_cached(Result<ParsedQuery, CypherError>&& r) {
  if (!r.ok()) return err(std::move(r).error());
  return share(std::move(r).value());
}

}  // namespace

Result<ParsedQuery, CypherError> parse_query(std::string_view text) {
  return parse_query_outcome(text).result;
}

CachedParse parse_query_cached(std::string_view text) {
  if (!ParseCache::cacheable_text(text)) return to_cached(parse_query(text));
  // The cache is borrowed only for the lookup and the insertion, never while
  // parsing: nothing of it is held across the parse.
  if (auto hit = thread_parse_cache().lookup(text)) return std::move(*hit);
  Outcome outcome = parse_query_outcome(text);
  CachedParse result = to_cached(std::move(outcome.result));
  // Syntax and validation errors go into the cache like successes; only thread failures are kept
  // out.
  if (outcome.deterministic) thread_parse_cache().insert(text, result);
  return result;
}

}  // namespace dadavid::cypher
