// Fuzzes the whole query entry with arbitrary bytes: lexer, nesting
// pre-scan, large-stack parse thread, statement grammar, pre-pass and
// validation, the parse cache, and then the execution of what parses, on a
// small database. Besides not crashing, leaking or hanging, every outcome
// must hold together: a failure is a query error with a message (a parse
// error before execution), and a text asked for twice gives the same parse
// outcome, the second time from the cache.
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/graph_handle.h"
#include "cypher/entry/parse_cache.h"
#include "cypher/entry/query_entry.h"
#include "cypher/exec/statement/run_query.h"
#include "json/value.h"

using namespace dadavid;
using namespace dadavid::cypher;

namespace {

// The database the statements run on. It is made afresh every few
// executions, so writes never make it large enough for a cartesian product
// of a few patterns to outlast the time budget.
class SmallDatabase {
 public:
  const core::GraphHandle& get() {
    if (!handle_ || ++uses_ > kUsesPerDatabase) reset();
    return *handle_;
  }

 private:
  static constexpr int kUsesPerDatabase = 16;

  void reset() {
    handle_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    std::string tmpl = (std::filesystem::temp_directory_path() / "dadavid-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) __builtin_trap();
    dir_ = tmpl;
    auto h = core::open_graph(dir_);
    if (!h.ok()) __builtin_trap();
    handle_ = *h;
    uses_ = 0;
    auto seeded = run_query_with_params(
        *handle_,
        "CREATE (a:A {k: 1, s: 'x'}), (b:B {k: 2}), (c:A:B {k: [1, 2]}), "
        "(a)-[:R {w: 1}]->(b), (b)-[:S]->(c), (c)-[:R]->(a), (a)-[:R]->(a)",
        json::Value());
    if (!seeded.ok()) __builtin_trap();
  }

  std::string dir_;
  std::shared_ptr<core::GraphHandle> handle_;
  int uses_ = 0;
};

// Texts whose statements may legitimately run far beyond a fuzz input's
// time or memory budget are parsed but not executed: long ones (several
// long lists unwound one inside the other), and those naming a range, a
// padded or repeated string, a REDUCE (a string doubled at every step) or a
// star (variable-length paths).
constexpr size_t kMaxExecutedText = 256;

bool may_run_unboundedly(std::string_view text) {
  if (text.size() > kMaxExecutedText) return true;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // COPY, EXPORT and IMPORT read and write files at the paths they name,
  // which a fuzzer must not let loose on the machine.
  for (std::string_view word : {"range", "pad", "repeat", "reduce", "*", "copy", "export",
                                "import"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CachedParse first = parse_query_cached(text);
  if (!first.ok() &&
      (first.error().kind != CypherErrorKind::Parse || first.error().message.empty()))
    __builtin_trap();
  if (ParseCache::cacheable_text(text)) {
    if (!thread_parse_cache().contains(text)) __builtin_trap();
    CachedParse again = parse_query_cached(text);
    if (first.ok() != again.ok()) __builtin_trap();
    if (first.ok() && first.value().statement != again.value().statement) __builtin_trap();
    if (!first.ok() && !(first.error() == again.error())) __builtin_trap();
  }
  if (!first.ok() || may_run_unboundedly(text)) return 0;

  static SmallDatabase db;
  auto ran = run_query_with_params(db.get(), text, json::Value());
  if (!ran.ok() && (ran.error().kind == CypherErrorKind::Parse || ran.error().message.empty()))
    __builtin_trap();
  if (ran.ok()) (void)ran->to_json();
  return 0;
}
