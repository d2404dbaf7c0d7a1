// Names, texts and the stored form of the vector index configuration.
#include "core/vector/vector_types.h"

#include <cmath>

namespace dadavid::core {

namespace {

// Gives the configuration its three written forms and builds the subsystem's errors. Capitalised
// names go into messages, lower-case ones are parsed from users, and two tag bytes are what the
// store keeps. Each error factory fills only the fields its kind needs, and `message` picks the
// text by kind, so the two must be changed together. Decoding and parsing return errors for
// unknown input instead of falling back to a default.
std::string_view metric_name(VectorMetric m) {
  switch (m) {
    case VectorMetric::Cosine:
      return "Cosine";
    case VectorMetric::L2:
      return "L2";
    case VectorMetric::Dot:
      return "Dot";
  }
  return "Cosine";
}

std::string_view quantization_name(VectorQuantization q) {
  switch (q) {
    case VectorQuantization::Float32:
      return "Float32";
    case VectorQuantization::Float16:
      return "Float16";
    case VectorQuantization::Int8:
      return "Int8";
  }
  return "Float32";
}

}  // namespace

std::string VectorIndexOptions::debug_text() const {
  std::string t = "VectorIndexOptions { metric: ";
  t += metric_name(metric);
  t += ", quantization: ";
  t += quantization_name(quantization);
  t += " }";
  return t;
}

VectorError VectorError::dimension_mismatch(uint64_t expected, uint64_t got) {
  VectorError e;
  e.kind = Kind::DimensionMismatch;
  e.expected = expected;
  e.got = got;
  return e;
}

VectorError VectorError::already_configured(const VectorIndexOptions& current,
                                            const VectorIndexOptions& requested) {
  VectorError e;
  e.kind = Kind::AlreadyConfigured;
  // Rendered to text at once, so the error does not refer to either options object later.
  e.current = current.debug_text();
  e.requested = requested.debug_text();
  return e;
}

VectorError VectorError::empty_index() {
  VectorError e;
  e.kind = Kind::EmptyIndex;
  return e;
}

VectorError VectorError::invalid_vector(std::string text) {
  VectorError e;
  e.kind = Kind::InvalidVector;
  e.text = std::move(text);
  return e;
}

VectorError VectorError::native(std::string text) {
  VectorError e;
  e.kind = Kind::NativeFault;
  e.text = std::move(text);
  return e;
}

VectorError VectorError::invalid_config(std::string text) {
  VectorError e;
  e.kind = Kind::InvalidConfig;
  e.text = std::move(text);
  return e;
}

std::string VectorError::message() const {
  // Only the fields set for the kind are used: expected 3 and got 4 read "index expects 3, got 4".
  switch (kind) {
    case Kind::DimensionMismatch:
      return "dimension mismatch: index expects " + std::to_string(expected) + ", got " +
             std::to_string(got);
    case Kind::AlreadyConfigured:
      return "vector index already configured (" + current + "); cannot change to " + requested +
             " while vectors exist, use reindex_vector_index to rebuild under the new "
             "configuration";
    case Kind::EmptyIndex:
      return "vector index is empty: this graph has no stored embeddings, upsert vectors before "
             "searching";
    case Kind::NativeFault:
      return "hnsw library fault: " + text;
    case Kind::InvalidConfig:
      return "invalid vector configuration: " + text;
    // No prefix here, because `check_finite` already builds a whole sentence.
    case Kind::InvalidVector:
      return text;
    case Kind::Core:
      return "underlying storage error: " + core.message();
  }
  // Reached only by a kind outside the enum, which gives an empty text.
  return {};
}

VectorResult<VectorMetric> parse_vector_metric(std::string_view lowered) {
  if (lowered == "cosine") return VectorMetric::Cosine;
  if (lowered == "l2") return VectorMetric::L2;
  // Both spellings become the same tag, so which one the user typed is not kept.
  if (lowered == "dot" || lowered == "ip") return VectorMetric::Dot;
  return err(VectorError::invalid_config("unknown metric '" + std::string(lowered) +
                                         "' (expected 'cosine', 'l2', or 'dot')"));
}

VectorResult<VectorQuantization> parse_vector_quantization(std::string_view lowered) {
  if (lowered == "float32") return VectorQuantization::Float32;
  if (lowered == "float16") return VectorQuantization::Float16;
  if (lowered == "int8") return VectorQuantization::Int8;
  return err(VectorError::invalid_config("unknown quantization '" + std::string(lowered) +
                                         "' (expected 'float32', 'float16', or 'int8')"));
}

std::string encode_vector_config(const VectorIndexOptions& opts) {
  std::string v(2, '\0');
  // The order is fixed by the decoder: metric first, then quantization. L2 with Int8 is stored as
  // bytes 1 and 2.
  v[0] = static_cast<char>(opts.metric);
  v[1] = static_cast<char>(opts.quantization);
  return v;
}

VectorResult<VectorIndexOptions> decode_vector_config(std::string_view bytes) {
  // The length must match exactly; a longer value is refused too, not cut.
  if (bytes.size() != 2)
    return err(
        VectorError::native("vector config must be 2 bytes, got " + std::to_string(bytes.size())));
  // Made unsigned first: where char is signed, byte 0xFF would be -1 and pass the upper bound
  // below, while as uint8_t it is 255 and is refused.
  const auto m = static_cast<uint8_t>(bytes[0]);
  const auto q = static_cast<uint8_t>(bytes[1]);
  // Checked before the cast to the enum. 2 is the last tag of both enums, so a new enumerator
  // needs its bound raised here.
  if (m > 2) return err(VectorError::native("unknown vector metric tag " + std::to_string(m)));
  if (q > 2)
    return err(VectorError::native("unknown vector quantization tag " + std::to_string(q)));
  return VectorIndexOptions{static_cast<VectorMetric>(m), static_cast<VectorQuantization>(q)};
}

VectorResult<void> check_finite(std::span<const float> values, std::string_view what) {
  // Stops at the first bad component and counts from 0: {1, NaN} reports component 1. An empty
  // vector passes, so callers that need components test for that separately.
  for (size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(values[i]))
      return err(VectorError::invalid_vector(std::string(what) + " component " +
                                             std::to_string(i) + " must be a finite number"));
  return {};
}

}  // namespace dadavid::core
