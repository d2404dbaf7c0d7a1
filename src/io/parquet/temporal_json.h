// Temporal values inside JSON text. A file that holds values as JSON (a
// JSON Lines row, a CSV cell of a list or a map, a Parquet text column of
// mixed kinds) writes a temporal value as its kind and display text alone,
// {"__str__":"2016-08-10","__type__":"Date"} (the short form, a tenth of
// the whole map), and a load makes the whole value of it again.
//
// Only a value that reads back exactly from its text is written short; any
// other map that carries a temporal kind (one stored by hand, say) is
// written whole, and a load takes a whole map as the map it is. So exports
// of earlier versions, which wrote every temporal value whole, import as
// they did.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "io/parquet/temporal_values.h"
#include "json/value.h"

namespace dadavid::parquet {

// Whether `v` has the short form: an object of exactly "__str__" (a
// string) and "__type__" (a temporal kind).
bool is_short_temporal(const json::Value& v);

// Whether the temporal value `v` is what its display text reads back as.
bool reads_back_from_text(const json::Value& v, const TemporalValues& temporal);

// `v` with every short form at any depth replaced by the value its text
// shows; a short form whose text shows no value of its kind stays as it is.
// None when nothing changed.
std::optional<json::Value> restore_temporal_values(const json::Value& v,
                                                   const TemporalValues& temporal);

// The same for the members of an object (a row of a file), the object
// itself taken as it is.
std::optional<json::Value> restore_temporal_members(const json::Value& object,
                                                    const TemporalValues& temporal);

// Appends `v` as compact JSON text (json/writer.h), every temporal value at
// any depth that reads back from its text in the short form. Fails for a
// map that has the short form but is not the value its text shows, which
// a load would turn into that value: the message says what the map holds.
Result<void, std::string> write_json_with_temporals(std::string& out, const json::Value& v,
                                                    const TemporalValues& temporal);

}  // namespace dadavid::parquet
