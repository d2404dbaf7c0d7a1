// Temporal values inside JSON text (see temporal_json.h).
#include "io/parquet/temporal_json.h"

#include "json/writer.h"

namespace dadavid::parquet {

namespace {

// Moves temporal values between their whole form and a short one that keeps just the text and the
// kind. Writing shortens a value only if its text rebuilds an equal one, and restoring rebuilds
// the whole value from that text. Both walk arrays and objects recursively and leave the parsing
// to TemporalValues. The restore functions return nothing when no part changed, and the caller
// then keeps the original.
constexpr std::string_view kTextKey = "__str__";

// The short form of a temporal value: its text and kind, keys in order.
void write_short(std::string& out, std::string_view text, std::string_view kind) {
  // The key spelled here must stay equal to kTextKey, by which the other functions look it up.
  out.append("{\"__str__\":");
  json::write_json_string(out, text);
  out.append(",\"__type__\":");
  json::write_json_string(out, kind);
  out.push_back('}');
}

// A map stored with the two keys of the short form alone would come back as
// the whole value its text shows.
std::string short_form_refusal(std::string_view kind) {
  std::string fn;
  for (char c : kind) fn.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return "holds a map of the two keys \"__type__\": \"" + std::string(kind) +
         "\" and \"__str__\" alone, which an import would read as the whole " + std::string(kind) +
         " its text shows; store the value " + fn +
         "() makes of the text instead, or drop the \"__type__\"";
}

bool holds_containers(const json::Value& v) {
  return v.is_array() || v.is_object();
}

}  // namespace

bool is_short_temporal(const json::Value& v) {
  if (v.size() != 2 || temporal_kind(v).empty()) return false;
  const json::Value* text = v.find(kTextKey);
  return text && text->is_string();
}

// Compares the whole value, so one that holds more than its text shows, or disagrees with it, does
// not pass and is not shortened.
bool reads_back_from_text(const json::Value& v, const TemporalValues& temporal) {
  const json::Value* text = v.find(kTextKey);
  if (!text || !text->is_string()) return false;
  auto back = temporal.from_text(temporal_kind(v), text->as_string());
  return back.ok() && back.value() == v;
}

std::optional<json::Value> restore_temporal_values(const json::Value& v,
                                                   const TemporalValues& temporal) {
  if (v.is_array()) {
    const json::Items& items = v.as_array();
    // Copied at the first change only; the elements before it are already right in the copy.
    std::optional<json::Items> changed;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!holds_containers(items[i])) continue;
      auto e = restore_temporal_values(items[i], temporal);
      if (!e) continue;
      if (!changed) changed.emplace(items);
      (*changed)[i] = std::move(*e);
    }
    if (!changed) return std::nullopt;
    return json::Value::array(std::move(*changed));
  }
  if (!v.is_object()) return std::nullopt;
  if (is_short_temporal(v)) {
    auto whole = temporal.from_text(temporal_kind(v), v.find(kTextKey)->as_string());
    // A text that does not parse leaves the map as it is, which matches the writer: it lets such a
    // map through as a plain object.
    if (!whole.ok()) return std::nullopt;
    return std::move(whole).value();
  }
  return restore_temporal_members(v, temporal);
}

// Does not test the object itself for the short form, only what its members hold.
std::optional<json::Value> restore_temporal_members(const json::Value& object,
                                                    const TemporalValues& temporal) {
  if (!object.is_object()) return std::nullopt;
  const json::Members& members = object.as_object();
  std::optional<json::Members> changed;
  for (size_t i = 0; i < members.size(); ++i) {
    if (!holds_containers(members[i].value)) continue;
    auto e = restore_temporal_values(members[i].value, temporal);
    if (!e) continue;
    if (!changed) changed.emplace(members);
    (*changed)[i].value = std::move(*e);
  }
  if (!changed) return std::nullopt;
  return json::Value::object_sorted(std::move(*changed));
}

// Appends as it goes, so after an error the output keeps the part already written and the caller
// must drop it.
Result<void, std::string> write_json_with_temporals(std::string& out, const json::Value& v,
                                                    const TemporalValues& temporal) {
  if (v.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const json::Value& e : v.as_array()) {
      if (!first) out.push_back(',');
      first = false;
      DADAVID_TRY(write_json_with_temporals(out, e, temporal));
    }
    out.push_back(']');
    return {};
  }
  if (!v.is_object()) {
    json::write_json(out, v);
    return {};
  }
  std::string_view kind = temporal_kind(v);
  if (!kind.empty()) {
    if (reads_back_from_text(v, temporal)) {
      write_short(out, v.find(kTextKey)->as_string(), kind);
      return {};
    }
    // A two-key map whose text parses but rebuilds a different value would change on the way back,
    // so it is refused. If the text does not parse, restoring leaves the map alone, and it is
    // written below like other objects.
    if (is_short_temporal(v) && temporal.from_text(kind, v.find(kTextKey)->as_string()).ok())
      return err(short_form_refusal(kind));
  }
  out.push_back('{');
  bool first = true;
  for (const json::Member& m : v.as_object()) {
    if (!first) out.push_back(',');
    first = false;
    json::write_json_string(out, m.key);
    out.push_back(':');
    DADAVID_TRY(write_json_with_temporals(out, m.value, temporal));
  }
  out.push_back('}');
  return {};
}

}  // namespace dadavid::parquet
