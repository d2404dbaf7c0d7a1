// The page compression codecs: UNCOMPRESSED, SNAPPY, GZIP, BROTLI, ZSTD,
// LZ4_RAW and the older framed LZ4. Decompression is capped at the size the
// page header declares: more output, or less, is an error.
#pragma once

#include <string>
#include <string_view>

#include "io/parquet/metadata.h"

namespace dadavid::parquet {

// The format's name of a codec ("SNAPPY", ...).
std::string codec_name(Codec c);

// Whether this build reads pages of the codec.
bool codec_supported(Codec c);

// Decompresses `in` into `out`, which must end up exactly `expected` bytes.
bool decompress(Codec c, std::string_view in, size_t expected, std::string& out,
                std::string& error);

}  // namespace dadavid::parquet
