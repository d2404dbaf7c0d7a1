// Base64 with the standard alphabet and padding, for the Arrow schema that
// a Parquet file carries in its key-value metadata.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dadavid::parquet {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not base64 (padding optional, no whitespace).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace dadavid::parquet
