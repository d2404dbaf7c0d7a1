// The vector index configuration (metric and element storage), its stored
// two-byte form, and the error of the vector subsystem with its texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/errors.h"

namespace dadavid::core {

// The values are the stored tags; never renumber them.
enum class VectorMetric : uint8_t { Cosine = 0, L2 = 1, Dot = 2 };
enum class VectorQuantization : uint8_t { Float32 = 0, Float16 = 1, Int8 = 2 };

struct VectorIndexOptions {
  VectorMetric metric = VectorMetric::Cosine;
  VectorQuantization quantization = VectorQuantization::Float32;

  bool operator==(const VectorIndexOptions&) const = default;
  // VectorIndexOptions { metric: Cosine, quantization: Float32 }
  std::string debug_text() const;
};

struct VectorError {
  enum class Kind : uint8_t {
    DimensionMismatch,
    AlreadyConfigured,
    EmptyIndex,
    NativeFault,
    InvalidConfig,
    InvalidVector,  // a component that is no finite number
    Core
  };
  Kind kind = Kind::NativeFault;
  uint64_t expected = 0, got = 0;
  std::string text;  // native fault or configuration detail
  std::string current, requested;
  CoreError core;

  VectorError() = default;
  // Store failures convert implicitly, so DADAVID_TRY carries them through.
  VectorError(CoreError e) : kind(Kind::Core), core(std::move(e)) {}
  VectorError(const lmdb::LmdbError& e) : VectorError(CoreError(e)) {}

  static VectorError dimension_mismatch(uint64_t expected, uint64_t got);
  static VectorError already_configured(const VectorIndexOptions& current,
                                        const VectorIndexOptions& requested);
  static VectorError empty_index();
  static VectorError native(std::string text);
  static VectorError invalid_config(std::string text);
  static VectorError invalid_vector(std::string text);

  std::string message() const;
};

template <class T>
using VectorResult = Result<T, VectorError>;

// Names as users write them, already lower-cased by the caller.
VectorResult<VectorMetric> parse_vector_metric(std::string_view lowered);
VectorResult<VectorQuantization> parse_vector_quantization(std::string_view lowered);

// The stored "vector_config" value and its checked reading.
std::string encode_vector_config(const VectorIndexOptions& opts);
VectorResult<VectorIndexOptions> decode_vector_config(std::string_view bytes);

// Refuses a vector with a NaN or infinite component, naming the first one's
// position in `what` ("embedding", "query vector"): such a component has no
// distance to anything, so ranking by it would put it anywhere.
VectorResult<void> check_finite(std::span<const float> values, std::string_view what);

}  // namespace dadavid::core
