// Full-text search: index selection, the per-index WAND loop and the merge
// of scores across indexes.
#include "core/fts/text_search.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <unordered_map>

#include "base/bytes.h"
#include "core/fts/fts_index.h"
#include "core/fts/fts_store.h"
#include "core/lmdb/txn.h"
#include "core/store/catalog.h"
#include "text/tokenizer.h"

namespace dadavid::core {

// Computes ln((n - df + 0.5) / (df + 0.5) + 1). With n 10, a term in 2 documents gets ln(4.4),
// about 1.48, and one in all 10 gets ln(1.048), about 0.05. The added 1 keeps the result positive
// as long as df is not above n, and the pruning in wand relies on that.
float Bm25::idf(float n, float df) const {
  float t = n - df;
  t = t + 0.5f;
  float u = df + 0.5f;
  t = t / u;
  t = t + 1.0f;
  return std::log(t);
}

// A document of average length has r = 1, so b drops out; with tf 1 the fraction is then 1 and the
// score is idf times the query weight. Higher tf raises the score ever more slowly, and longer
// documents score lower. Without an average, the length is treated as average.
float Bm25::score(float tf, float dl, float avgdl, float idf, float query_weight) const {
  float r = avgdl > 0.0f ? dl / avgdl : 1.0f;
  float denominator = (b * r + (1.0f - b)) * k1 + tf;
  float numerator = (k1 + 1.0f) * tf;
  return (idf * query_weight) * (numerator / denominator);
}

// In score, tf is divided by tf plus a length part, and that quotient stays at or below 1 while
// the length part is not negative. So idf * (k1 + 1) bounds the score for whatever tf, and the
// second argument is not needed. The query weight is left for the caller to multiply in.
float Bm25::upper_bound(float idf, uint32_t) const {
  return idf * (k1 + 1.0f);
}

TextError TextError::of(Kind kind, std::string label, std::string property) {
  TextError e;
  e.kind = kind;
  e.label = std::move(label);
  e.property = std::move(property);
  return e;
}

std::string TextError::message() const {
  switch (kind) {
    case Kind::Core:
      return "core storage error: " + core.message();
    case Kind::IndexNotFound:
      return "index not found for label " + label + " and property " + property;
    case Kind::NoIndexForLabel:
      return "no text index found for label " + label;
    case Kind::NoIndexForProperty:
      return "no text index found for property " + property;
    case Kind::NoIndexes:
      return "no text indexes exist in this graph";
    case Kind::EmptyQuery:
      return "text query must not be empty";
  }
  return {};
}

namespace {

using Kind = TextError::Kind;

bool is_unicode_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the query code point by code point. An empty query is blank; ill-formed bytes decode to
// a negative value, which is no space, so they make the query non-blank.
bool is_blank_query(std::string_view q) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(q.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(q.data(), i, n, c);
    if (!is_unicode_space(c)) return false;
  }
  return true;
}

// Picks the indexes that match the request's optional label and property. With both given, only
// that one index will do; otherwise each filter present narrows the full list, and an empty choice
// becomes an error naming the filter.
Result<std::vector<TextIndexDef>, TextError> select_indexes(const GraphStorage& s,
                                                            const TextSearchRequest& rq) {
  if (rq.label && rq.property) {
    if (!DADAVID_TRY(has_fts_index(s, *rq.label, *rq.property)))
      return err(TextError::of(Kind::IndexNotFound, *rq.label, *rq.property));
    // The definition is fetched from the list because it carries the language, which the existence
    // test does not return.
    auto all = DADAVID_TRY(list_fts_indexes(s));
    std::vector<TextIndexDef> one;
    for (TextIndexDef& d : all) {
      if (d.label == *rq.label && d.property == *rq.property) {
        one.push_back(std::move(d));
        break;
      }
    }
    return one;
  }
  auto all = DADAVID_TRY(list_fts_indexes(s));
  std::vector<TextIndexDef> chosen;
  for (TextIndexDef& d : all) {
    if (rq.label && d.label != *rq.label) continue;
    if (rq.property && d.property != *rq.property) continue;
    chosen.push_back(std::move(d));
  }
  if (!chosen.empty()) return chosen;
  if (rq.label) return err(TextError::of(Kind::NoIndexForLabel, *rq.label));
  if (rq.property) return err(TextError::of(Kind::NoIndexForProperty, {}, *rq.property));
  return err(TextError::of(Kind::NoIndexes));
}

struct IndexStats {
  bool defined = false;
  uint64_t n = 0;
  uint64_t sum_dl = 0;
};

// The definition and both counters are read in one transaction, so they belong together. An index
// dropped since it was selected comes back with `defined` false, which the callers treat as no
// hits.
CoreResult<IndexStats> read_index_stats(const GraphStorage& s, const TextIndexDef& def) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  IndexStats st;
  if (!DADAVID_TRY(fts_index_defined(s, txn, def.label, def.property))) return st;
  st.defined = true;
  auto l = DADAVID_TRY(get_label_id(s, txn, def.label));
  if (!l) return err(CoreError::corrupt("fts_stats: label id not found"));
  auto p = DADAVID_TRY(get_prop_key_id(s, txn, def.property));
  if (!p) return err(CoreError::corrupt("fts_stats: prop key id not found"));
  st.n =
      DADAVID_TRY(read_u64_meta(s, txn, fts_stats_key(*l, *p), "fts stats n: wrong byte length"));
  st.sum_dl = DADAVID_TRY(
      read_u64_meta(s, txn, fts_stats_sum_dl_key(*l, *p), "fts stats sum_dl: wrong byte length"));
  return st;
}

// One query term's walk through its postings. They must be in ascending node order, because seek
// does a binary search on them.
struct TermCursor {
  std::vector<Posting> postings;
  size_t position = 0;
  float idf = 0;
  float upper_bound = 0;
  float query_weight = 0;

  bool exhausted() const { return position >= postings.size(); }
  // Valid only while the cursor is not exhausted; wand removes exhausted cursors at the start of
  // each round for this reason.
  NodeId node() const { return postings[position].first; }
};

struct Scored {
  float score;
  NodeId node;
};

// Orders the heap so that its top is the hit to give up first: the lowest
// score (NaN counts as equal to everything) and, of equal scores, the
// highest node id, since the ranking breaks ties by ascending id.
struct HeapOrder {
  bool operator()(const Scored& a, const Scored& b) const {
    if (a.score > b.score) return true;
    if (a.score < b.score) return false;
    return a.node < b.node;
  }
};

// The ranking of hits: higher score first, ties by ascending node id.
bool ranks_before(const Scored& a, const Scored& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.node < b.node;
}

using TopHeap = std::priority_queue<Scored, std::vector<Scored>, HeapOrder>;

struct IndexInput {
  std::vector<TermCursor> cursors;
  // Sorted by node. The WAND loop visits documents in ascending order, so it
  // finds each length by moving `next_length` forward, never by a search.
  std::vector<std::pair<NodeId, uint32_t>> lengths;
  size_t next_length = 0;
  float avgdl = 0;
  size_t documents = 0;  // distinct nodes over all cursors

  // Calls must come with ascending node ids, since the position does not move back. A node without
  // a stored length counts as length 0.
  float length_of(NodeId d) {
    while (next_length < lengths.size() && lengths[next_length].first < d) ++next_length;
    if (next_length < lengths.size() && lengths[next_length].first == d)
      return static_cast<float>(lengths[next_length].second);
    return 0.0f;
  }
};

// Skips the cursor to its first posting at or after `target`.
void seek(TermCursor& c, NodeId target) {
  // The search starts at the current position, so a cursor can only move forward.
  auto begin = c.postings.begin() + static_cast<std::ptrdiff_t>(c.position);
  auto it = std::lower_bound(begin, c.postings.end(), target,
                             [](const Posting& p, NodeId t) { return p.first < t; });
  c.position = static_cast<size_t>(it - c.postings.begin());
}

// The (node, score) pairs of one index that can enter its top
// `per_index_limit`, by document-at-a-time WAND; unordered.
std::vector<Scored> wand(IndexInput& in, const Bm25& bm25, uint64_t per_index_limit) {
  // When every document fits, no heap is needed: the hits are kept in the
  // order the loop meets them, ascending node ids.
  const bool keep_all = per_index_limit >= in.documents;
  std::vector<Scored> all;
  TopHeap heap;
  // Stays 0 until the heap is full, so until then each document with a positive score is accepted.
  // In the keep_all case it remains 0 to the end.
  float threshold = 0.0f;
  std::vector<TermCursor>& cs = in.cursors;
  for (;;) {
    std::erase_if(cs, [](const TermCursor& c) { return c.exhausted(); });
    if (cs.empty()) break;
    if (cs.size() > 1)
      std::sort(cs.begin(), cs.end(),
                [](const TermCursor& a, const TermCursor& b) { return a.node() < b.node(); });
    // Cursors are in node order, so the running sum bounds the score of a document that only the
    // terms so far can contain. With bounds 1, 2, 3 on nodes 4, 7, 9 and threshold 2.5, the sums 1
    // and 3 make the second cursor the pivot: nodes below 7 can reach 1 at most and are skipped.
    float bound = 0.0f;
    size_t pivot = cs.size();
    for (size_t i = 0; i < cs.size(); ++i) {
      bound += cs[i].upper_bound;
      if (bound > threshold) {
        pivot = i;
        break;
      }
    }
    // Even all remaining terms together cannot beat the threshold, so no later document can enter.
    if (pivot == cs.size()) break;
    NodeId d = cs[pivot].node();
    // With the cursors sorted, the first one standing on d means that every cursor up to the pivot
    // does too, and d can be scored in full.
    if (cs[0].node() == d) {
      float dl = in.length_of(d);
      float s = 0.0f;
      // Runs past the pivot on purpose, as later cursors may stand on d as well and their share
      // belongs to the score.
      for (size_t i = 0; i < cs.size() && cs[i].node() == d; ++i) {
        auto tf = static_cast<float>(cs[i].postings[cs[i].position].second);
        s = s + bm25.score(tf, dl, in.avgdl, cs[i].idf, cs[i].query_weight);
      }
      if (keep_all) {
        if (s > 0.0f) all.push_back({s, d});
      } else if (s > threshold) {
        // The heap briefly holds one hit too many, then gives up the worst. With limit 2 and
        // scores 1, 3, 2, the threshold is 1 after the second hit; the third pushes out the 1 and
        // raises it to 2. An equal score is turned away, which is right for ties because later
        // documents have higher ids.
        bool full = heap.size() >= per_index_limit;
        heap.push({s, d});
        if (full) heap.pop();
        if (heap.size() == per_index_limit) threshold = heap.top().score;
      }
      // Each cursor on d must step on, or the next round would meet the same document again.
      for (TermCursor& c : cs)
        if (c.node() == d) ++c.position;
    } else {
      // Only cursors before the pivot can lag behind d. They jump straight to it, and the next
      // round sorts again and decides whether d is worth scoring.
      for (size_t i = 0; i < pivot; ++i)
        if (cs[i].node() < d) seek(cs[i], d);
    }
  }
  if (keep_all) return all;
  std::vector<Scored> out;
  out.reserve(heap.size());
  while (!heap.empty()) {
    out.push_back(heap.top());
    heap.pop();
  }
  return out;
}

// Reads the postings and document lengths one index needs; no cursors when
// nothing of the query occurs in it.
CoreResult<IndexInput> load_index(const GraphStorage& s, const TextIndexDef& def,
                                  const IndexStats& st, std::string_view query, const Bm25& bm25) {
  IndexInput in;
  text::TermCounts terms = text::tokenize(query, def.language);
  const auto n_f = static_cast<float>(st.n);
  for (const auto& [term, count] : terms) {
    auto postings = DADAVID_TRY(read_fts_postings(s, def.label, def.property, term));
    if (postings.empty()) continue;
    TermCursor c;
    // The number of postings serves as the document frequency, as indexing writes one posting for
    // each term of a document.
    c.idf = bm25.idf(n_f, static_cast<float>(postings.size()));
    uint32_t max_tf = 0;
    for (const Posting& p : postings) max_tf = std::max(max_tf, p.second);
    c.query_weight = static_cast<float>(count);
    // The query weight multiplies the score, so the bound needs it too; a term given twice in the
    // query would otherwise be pruned too early.
    c.upper_bound = bm25.upper_bound(c.idf, max_tf) * c.query_weight;
    c.postings = std::move(postings);
    in.cursors.push_back(std::move(c));
  }
  if (in.cursors.empty()) return in;
  // The callers have already turned away st.n == 0, so this does not divide by zero. For example,
  // sum_dl 40 over 5 documents gives 8.
  in.avgdl = static_cast<float>(st.sum_dl) / n_f;
  std::vector<NodeId> nodes;
  for (const TermCursor& c : in.cursors)
    for (const Posting& p : c.postings) nodes.push_back(p.first);
  if (in.cursors.size() > 1) {  // one term's postings are sorted and distinct already
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  }
  // Taken after duplicates are removed: wand compares it with the limit to decide whether it can
  // do without a heap.
  in.documents = nodes.size();
  in.lengths = DADAVID_TRY(read_fts_doc_lens(s, def.label, def.property, nodes));
  return in;
}

struct NodeScore {
  float sum = 0.0f;
  // Starts below every finite score, so a node's first hit sets the index it is reported under.
  float best = -std::numeric_limits<float>::infinity();
  size_t best_index = 0;
};

// One index: its hits are distinct nodes already, so they are ranked
// directly, with no merge of scores.
Result<std::vector<TextHit>, TextError> single_index_hits(const GraphStorage& s,
                                                          const TextIndexDef& def,
                                                          std::string_view query, uint64_t limit,
                                                          const Bm25& bm25) {
  std::vector<TextHit> hits;
  IndexStats st = DADAVID_TRY(read_index_stats(s, def));
  // A limit of 0 has to stop here, because the heap in wand needs room for at least one hit before
  // it reads the top.
  if (!st.defined || st.n == 0 || limit == 0) return hits;
  IndexInput in = DADAVID_TRY(load_index(s, def, st, query, bm25));
  if (in.cursors.empty()) return hits;
  std::vector<Scored> scored = wand(in, bm25, limit);
  // wand returns its hits in heap order or by node id, so the ranking is made here.
  std::sort(scored.begin(), scored.end(), ranks_before);
  if (scored.size() > limit) scored.resize(limit);
  hits.reserve(scored.size());
  for (const Scored& hit : scored) hits.push_back({def.label, def.property, hit.node, hit.score});
  return hits;
}

}  // namespace

Result<std::vector<TextHit>, TextError> search_text(const GraphStorage& s, std::string_view query,
                                                    const TextSearchRequest& request) {
  // Only blank text is an error. A query that has characters but yields no terms runs through and
  // returns an empty list.
  if (is_blank_query(query)) return err(TextError::of(Kind::EmptyQuery));
  const Bm25 bm25;
  std::vector<TextIndexDef> selected = DADAVID_TRY(select_indexes(s, request));
  if (selected.size() == 1)
    return single_index_hits(s, selected.front(), query, request.limit, bm25);
  std::unordered_map<NodeId, NodeScore> scores;
  std::vector<NodeId> order;  // first-seen order, so ties come out stably
  for (size_t i = 0; i < selected.size(); ++i) {
    IndexStats st = DADAVID_TRY(read_index_stats(s, selected[i]));
    if (!st.defined || st.n == 0) continue;
    IndexInput in = DADAVID_TRY(load_index(s, selected[i], st, query, bm25));
    if (in.cursors.empty()) continue;
    // The request's limit must not be applied to each index, because scores are summed. With limit
    // 1, node 2 scoring 2.5 in two indexes wins with 5, though nodes 1 and 3 each beat it with 3
    // in one of them.
    std::vector<Scored> found = wand(in, bm25, std::numeric_limits<uint64_t>::max());
    // First seen lowest score first, as a bounded heap hands them out, so the
    // final ties fall as they always have.
    std::stable_sort(found.begin(), found.end(),
                     [](const Scored& a, const Scored& b) { return a.score < b.score; });
    for (const Scored& hit : found) {
      auto [it, fresh] = scores.try_emplace(hit.node);
      if (fresh) order.push_back(hit.node);
      NodeScore& ns = it->second;
      ns.sum += hit.score;
      // The strict comparison keeps the earlier index when two give a node the same best score.
      // The hit names that index, while its score is the sum over all.
      if (hit.score > ns.best) {
        ns.best = hit.score;
        ns.best_index = i;
      }
    }
  }
  std::vector<TextHit> hits;
  hits.reserve(order.size());
  for (NodeId node : order) {
    const NodeScore& ns = scores[node];
    const TextIndexDef& def = selected[ns.best_index];
    hits.push_back({def.label, def.property, node, ns.sum});
  }
  // Stability matters here: nodes with equal sums keep their first-seen order, unlike the
  // single-index path, which breaks ties by node id.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const TextHit& a, const TextHit& b) { return a.score > b.score; });
  // The cut comes only after all sums are known and sorted.
  if (hits.size() > request.limit) hits.resize(request.limit);
  return hits;
}

}  // namespace dadavid::core
