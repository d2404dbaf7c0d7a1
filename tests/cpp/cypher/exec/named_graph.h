// A pipeline fixture whose nodes and relationships have names, so expected
// rows read as letters ("a r1 b|a r2 b"), with builders for hand-made plans
// of the operators the planner does not produce on its own.
#pragma once

#include <algorithm>
#include <map>

#include "cypher/value/runtime_value.h"
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {

// Stores nodes and relationships under short names and turns the output of a plan back into those
// names. The add and link methods write one element each and record its id in a map; the static
// builders nest into a plan, innermost input first, without touching the graph. Both rows_of and
// sorted_rows_of run such a plan and send each row through row_texts, slot_text and joined, so a
// test compares one string. A single node or relationship slot whose id was not recorded by add or
// link reads as "?".
class NamedGraph : public PipelineTest {
 protected:
  using LP = LogicalPlan;

  NodeId add(const std::string& name, std::vector<std::string> labels = {},
             std::string props = "") {
    // The props text is the inside of a JSON object without its braces: name a with props "age": 3
    // becomes {"name": "a", "age": 3}. Both parts are spliced in unescaped, so the name must hold
    // no quote or backslash.
    const std::string json = props.empty() ? R"({"name": ")" + name + R"("})"
                                           : R"({"name": ")" + name + R"(", )" + props + "}";
    NodeId id = node(labels, json);
    node_names[id] = name;
    return id;
  }
  EdgeId link(NodeId a, NodeId b, const std::string& name, std::string_view type = "R",
              std::string props = "") {
    const std::string json = props.empty() ? R"({"name": ")" + name + R"("})"
                                           : R"({"name": ")" + name + R"(", )" + props + "}";
    EdgeId id = edge(a, b, type, json);
    edge_names[id] = name;
    return id;
  }

  static ExprPtr expr(std::string_view text) { return parse_expression(text).value(); }
  static PlanPtr single() { return make_plan(LP::SingleRow{}); }
  static PlanPtr scan(std::string var, OptionalText label = std::nullopt) {
    return make_plan(LP::LabelScan{std::move(var), std::move(label)});
  }
  static PlanPtr hop(PlanPtr input, std::string src, std::string rel, std::string dst,
                     OptionalText type = std::nullopt, bool incoming = false,
                     bool undirected = false, std::vector<std::string> unique = {}) {
    LP::Expand e;
    e.input = std::move(input);
    e.src_var = std::move(src);
    e.rel_var = std::move(rel);
    e.dst_var = std::move(dst);
    e.rel_type = std::move(type);
    e.is_incoming = incoming;
    e.is_undirected = undirected;
    e.unique_rels = std::move(unique);
    return make_plan(std::move(e));
  }
  static PlanPtr unwind(PlanPtr input, std::string_view list, std::string var) {
    return make_plan(LP::Unwind{std::move(input), expr(list), std::move(var)});
  }
  // WITH items: "x=p[0]" binds x (a barrier: only the items stay).
  static PlanPtr with(PlanPtr input, std::vector<std::pair<std::string, std::string>> items) {
    LP::Project p;
    p.input = std::move(input);
    // Each pair is alias first, expression second, while ProjectionItem takes the expression
    // first: {"x", "p[0]"} evaluates p[0] and binds it to x.
    for (auto& [alias, e] : items) p.items.push_back(ProjectionItem{expr(e), alias});
    p.is_barrier = true;
    return make_plan(std::move(p));
  }
  static PlanPtr filter(PlanPtr input, std::string_view predicate) {
    return make_plan(LP::Filter{std::move(input), FilterExpr::expression(expr(predicate))});
  }

  std::string slot_text(const Slot* s) {
    if (!s) return "-";
    switch (s->kind()) {
      case SlotKind::NodeId:
        // The lookup counts first because operator[] on a map would insert an empty name for an
        // unknown id.
        return node_names.count(s->node_id()) ? node_names[s->node_id()] : "?";
      case SlotKind::EdgeId:
        return edge_names.count(s->edge_id()) ? edge_names[s->edge_id()] : "?";
      case SlotKind::EdgeIdList: {
        std::string out = "[";
        for (uint64_t e : s->edge_ids()) {
          // The text starts with the bracket, so a size above 1 means an element is already there:
          // r1 and r2 give "[r1,r2]", an empty list "[]".
          if (out.size() > 1) out += ",";
          out += edge_names[e];
        }
        return out + "]";
      }
      case SlotKind::Value:
        return value_json_text(s->value());
      case SlotKind::Unbound:
        // Reads the same as a variable the row does not have; a bound value, null included, goes
        // through value_json_text instead.
        break;
    }
    return "-";
  }
  // One element per row, the slots of `vars` joined by blanks.
  std::vector<std::string> row_texts(const RowBatch& rows, const std::vector<std::string>& vars) {
    std::vector<std::string> out;
    for (const Row& row : rows) {
      std::string r;
      for (size_t i = 0; i < vars.size(); ++i) {
        if (i) r += " ";
        r += slot_text(row_get(row, vars[i]));
      }
      out.push_back(std::move(r));
    }
    return out;
  }
  static std::string joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& r : rows) out += (out.empty() ? "" : "|") + r;
    return out;
  }
  // A plan's rows as "a r b|...", or "error: ...".
  std::string rows_of(const LogicalPlan& plan, const std::vector<std::string>& vars,
                      std::string_view params = "{}") {
    // The context takes its schema from the plan itself, so the variables need not be listed by
    // the caller; vars only picks what is shown.
    auto rows = run_plan(plan, context(schema_of(plan), params));
    if (!rows.ok()) return "error: " + rows.error();
    return joined(row_texts(*rows, vars));
  }
  // The same rows in byte order, for operators whose order is not defined.
  std::string sorted_rows_of(const LogicalPlan& plan, const std::vector<std::string>& vars) {
    auto rows = run_plan(plan, context(schema_of(plan)));
    if (!rows.ok()) return "error: " + rows.error();
    std::vector<std::string> texts = row_texts(*rows, vars);
    // The order is that of the rendered names, not of ids, and duplicate rows stay, so a row
    // produced too often still shows.
    std::sort(texts.begin(), texts.end());
    return joined(texts);
  }

  std::map<uint64_t, std::string> node_names, edge_names;
};

}  // namespace dadavid::cypher::testing
