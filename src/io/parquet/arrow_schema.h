// The Arrow schema that a Parquet file carries under the key "ARROW:schema":
// an Arrow IPC schema message (continuation marker 0xFFFFFFFF, the 32-bit
// little-endian length, the flatbuffer Message holding a Schema) in base64.
// Writers of this system put field metadata there, the only place Parquet
// keeps it; readers take field metadata and dictionary fields from it.
//
// The flatbuffer is built and read by hand, every offset checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/parquet/batch.h"

namespace dadavid::parquet {

inline constexpr std::string_view kArrowSchemaKey = "ARROW:schema";

// The base64 text of the IPC schema message of `fields`.
std::string encode_arrow_schema(const std::vector<Field>& fields);

// The fields of a base64 IPC schema message, or nothing when the text is
// not one. A dictionary-encoded field has the type of its values; a type
// that has no value here is `Other`, named.
std::optional<std::vector<Field>> decode_arrow_schema(std::string_view base64_text);

}  // namespace dadavid::parquet
