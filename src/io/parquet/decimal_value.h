// Decimal cells: the unscaled integer (a number, or big-endian two's
// complement bytes of any length up to 256 bits) and the column's scale
// give the decimal's text; its value is a float when that float stands for
// exactly the same number, else the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace dadavid::parquet {

// The decimal text ("-12.50" for -1250 at scale 2), or nothing when the
// value has more digits than `precision` (or the bytes are empty or wider
// than 256 bits).
std::optional<std::string> decimal_text(int64_t unscaled, int32_t precision, int32_t scale);
std::optional<std::string> decimal_text(std::string_view big_endian, int32_t precision,
                                        int32_t scale);

// The float nearest to the decimal when its shortest round-trip text is the
// same number (12.34, 1.5, 1e37), else the text itself: a decimal with more
// significant digits than a float keeps every one of them.
json::Value decimal_value(const std::string& text);

}  // namespace dadavid::parquet
