// The rendering kinds of the debug form (record, tuple, optional, list, map,
// group, text, integer, float, flag, JSON value) as overloads of `render`,
// shared by the expression, clause and plan renderers. Internal to
// plan/explain.
//
// Every overload is declared before the templates that call it, so a field
// of any type finds its form by ordinary lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_items.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/plan/logical/logical_plan.h"
#include "json/value.h"

namespace dadavid::cypher::debug_form {

void render(std::string& out, const std::string& text);
void render(std::string& out, bool flag);
void render(std::string& out, uint64_t n);
void render(std::string& out, uint32_t n);
void render(std::string& out, int64_t n);
void render(std::string& out, double x);
void render(std::string& out, const json::Value& v);  // a runtime value

void render(std::string& out, const Expr& e);
void render(std::string& out, const ExprPtr& e);  // a required expression
void render(std::string& out, const AggregateFunction& f);
void render(std::string& out, BinaryOperator op);
void render(std::string& out, QuantifierKind k);
void render(std::string& out, const CaseArm& arm);
void render(std::string& out, const PropertyMap& m);
void render(std::string& out, const NodePattern& n);
void render(std::string& out, const RelationshipPattern& r);
void render(std::string& out, const RelRange& r);
void render(std::string& out, const RelationshipStep& s);
void render(std::string& out, const Pattern& p);

void render(std::string& out, const Clause& c);
void render(std::string& out, const MatchClause& m);
void render(std::string& out, const WhereClause& w);
void render(std::string& out, const ReturnItem& r);
void render(std::string& out, const OrderBy& o);
void render(std::string& out, const SortItem& s);
void render(std::string& out, const SetItem& s);
void render(std::string& out, const RemoveItem& r);
void render(std::string& out, const MergeStatement& m);
void render(std::string& out, const YieldItem& y);
void render(std::string& out, const ResolvedCall& r);

void render(std::string& out, const LogicalPlan& p);
void render(std::string& out, const PlanPtr& p);
void render(std::string& out, const FilterExpr& f);
void render(std::string& out, const ProjectionItem& item);
void render(std::string& out, const AggregationItem& item);
void render(std::string& out, const PropertyFilter& f);
void render(std::string& out, const VertexPred& v);
void render(std::string& out, VertexCmp c);
void render(std::string& out, const CountWindow& w);

template <class T>
void render(std::string& out, const std::vector<T>& items);

template <class T>
void render(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  render(out, *v);
  out += ')';
}

template <class T>
void render(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    render(out, items[i]);
  }
  out += ']';
}

// An optional expression, held as a possibly empty box.
void render_optional(std::string& out, const ExprPtr& e);
// An optional child plan.
void render_optional(std::string& out, const PlanPtr& p);

// Writes "Name { " on construction, one "field: value" per call and " }"
// when it goes out of scope, which for a temporary is the end of the
// statement that made it.
class Record {
 public:
  Record(std::string& out, std::string_view name) : out_(out) {
    out_ += name;
    out_ += " { ";
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { out_ += " }"; }

  template <class T>
  Record& field(std::string_view name, const T& value) {
    label(name);
    render(out_, value);
    return *this;
  }
  Record& optional(std::string_view name, const ExprPtr& e) {
    label(name);
    render_optional(out_, e);
    return *this;
  }
  Record& optional(std::string_view name, const PlanPtr& p) {
    label(name);
    render_optional(out_, p);
    return *this;
  }

 private:
  void label(std::string_view name) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
  }

  std::string& out_;
  bool first_ = true;
};

// "Name(" a, b ")" for a variant whose fields have no names.
template <class... T>
void tuple(std::string& out, std::string_view name, const T&... fields) {
  out += name;
  out += '(';
  bool first = true;
  ((out += (first ? "" : ", "), first = false, render(out, fields)), ...);
  out += ')';
}

// "(" a, b ")" for an unnamed pair or triple.
template <class... T>
void group(std::string& out, const T&... members) {
  tuple(out, "", members...);
}

}  // namespace dadavid::cypher::debug_form
