// EXPLAIN.
#include "cypher/exec/statement/explain.h"

#include "cypher/entry/parse_thread.h"
#include "cypher/entry/query_entry.h"
#include "cypher/exec/statement/read_query.h"
#include "cypher/plan/explain/explain_text.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"

namespace dadavid::cypher {
namespace {

using S = Statement;

// Works for any statement type with `label` and `property` members, which the index and constraint
// statements share.
template <class T>
std::string named(const char* word, const T& s) {
  return std::string(word) + " " + s.label + ":" + s.property;
}

// A plan text beyond this much indentation is refused rather than written:
// its size grows with the square of the plan's height.
constexpr uint64_t kMaxExplainIndentBytes = uint64_t{256} << 20;

// The shift rounds down to whole MiB, which keeps "more than" true: 300000000 bytes are reported
// as more than 286 MiB.
std::string plan_text_too_large(uint64_t indent) {
  return "the plan's text would take more than " + std::to_string(indent >> 20) +
         " MiB of indentation alone, at most " + std::to_string(kMaxExplainIndentBytes >> 20) +
         " MiB are written; use fewer comma-separated patterns or clauses";
}

// Plans the query without running it. A failure to build the initial plan already carries its kind
// and is passed on as it is.
Result<std::string, CypherError> explain_general(const core::GraphHandle& graph,
                                                 const S::Query& q) {
  auto initial = build_initial_plan(q);
  if (!initial.ok()) return err(std::move(initial).error());
  PlanPtr plan = optimize_for_explain(convert_initial_plan(*initial.value()), &graph);
  // The indentation is computed from the tree before any text is built, so an oversized plan is
  // refused without first allocating its text.
  if (const uint64_t indent = plan_tree_indent_bytes(*plan); indent > kMaxExplainIndentBytes)
    return err(CypherError{CypherErrorKind::Execution, plan_text_too_large(indent)});
  return fmt_plan_tree(*plan, 0);
}

}  // namespace

// Statements on an index or constraint add label and property, and the bulk commands add their
// path; the others give just their kind's name. The line feed is appended once at the end, so a
// case must not add its own.
std::string statement_explain_line(const Statement& s) {
  std::string line;
  switch (s.kind()) {
    case StatementKind::Query:
      line = "Query";
      break;
    case StatementKind::CreatePattern:
      line = "CreatePattern";
      break;
    case StatementKind::MatchThenSet:
      line = "MatchThenSet";
      break;
    case StatementKind::MatchThenDelete:
      line = "MatchThenDelete";
      break;
    case StatementKind::Merge:
      line = "Merge";
      break;
    case StatementKind::CreateIndex:
      line = named("CreateIndex", *s.get_if<S::CreateIndex>());
      break;
    case StatementKind::DropIndex:
      line = named("DropIndex", *s.get_if<S::DropIndex>());
      break;
    case StatementKind::Remove:
      line = "Remove";
      break;
    case StatementKind::Union:
      line = "Union";
      break;
    case StatementKind::CreatePatternReturn:
      line = "CreatePatternReturn";
      break;
    case StatementKind::MatchThenSetReturn:
      line = "MatchThenSetReturn";
      break;
    case StatementKind::Foreach:
      line = "Foreach";
      break;
    case StatementKind::CreateConstraint:
      line = named("CreateConstraint", *s.get_if<S::CreateConstraint>());
      break;
    case StatementKind::DropConstraint:
      line = named("DropConstraint", *s.get_if<S::DropConstraint>());
      break;
    case StatementKind::MergeReturn:
      line = "MergeReturn";
      break;
    case StatementKind::MatchThenDeleteReturn:
      line = "MatchThenDeleteReturn";
      break;
    case StatementKind::RemoveReturn:
      line = "RemoveReturn";
      break;
    case StatementKind::Copy: {
      const auto& c = *s.get_if<S::Copy>();
      line = "Copy " + c.target + " FROM '" + c.path + "'";
      break;
    }
    case StatementKind::ExportDatabase:
      line = "ExportDatabase '" + s.get_if<S::ExportDatabase>()->path + "'";
      break;
    case StatementKind::ImportDatabase:
      line = "ImportDatabase '" + s.get_if<S::ImportDatabase>()->path + "'";
      break;
    case StatementKind::Pipeline:
      line = "Pipeline";
      break;
  }
  return line + "\n";
}

// Parses, then picks the fixed line or the planned tree. `s` and `q` refer into `parsed`, which
// therefore has to stay alive until planning is done.
Result<std::string, CypherError> explain_query(const core::GraphHandle& graph,
                                               std::string_view text) {
  auto parsed = parse_query(text);
  if (!parsed.ok()) return err(std::move(parsed).error());
  const Statement& s = *parsed.value().statement;
  const auto* q = s.get_if<S::Query>();
  // Answered before the depth is looked at, since the fixed line needs no planning and so no large
  // stack.
  if (!q) return statement_explain_line(s);
  // A statement that fits this thread's stack is planned here, without the hand-over to another
  // thread.
  if (runs_on_calling_thread(parsed.value().deep)) return explain_general(graph, *q);
  // Planning and the optimizer recurse as deeply as the statement nests;
  // the large-stack thread optimizes under this thread's switch.
  const bool switch_on = row_pipeline_only();
  // The switch has to be read before this call: inside the lambda, `row_pipeline_only()` would
  // give the other thread's setting.
  auto ran = call_with_large_stack([&] {
    RowPipelineOnlyScope same_switch(switch_on);
    return explain_general(graph, *q);
  });
  // Two results are nested here. The outer one says whether the large-stack thread could do the
  // work; the inner one is the explanation or its planning error and is returned unchanged.
  if (!ran.ok())
    return err(CypherError{CypherErrorKind::Execution, execution_thread_failure_text(ran.error())});
  return std::move(ran).value();
}

}  // namespace dadavid::cypher
