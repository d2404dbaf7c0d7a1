// The element storage of the in-memory vector index: float32 as is, float16,
// or int8 codes with a per-vector scale, and the distance kernels over
// encoded vectors. A query is encoded the same way as the stored vectors, so
// both sides of every comparison carry the same rounding.
//
// Kernels are picked once at start-up: AVX2/FMA/F16C where the processor
// has them, plain loops otherwise (both are tested).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dadavid::core::vec {

enum class Element : uint8_t { F32, F16, I8 };

// How distances are read from a dot product or a squared difference:
// cosine stores normalised vectors and uses 1 - dot, like the inner product.
enum class Space : uint8_t { Cosine, L2, InnerProduct };

class Codec {
 public:
  Codec(size_t dims, Element element, Space space);

  size_t dims() const { return dims_; }
  size_t stride() const { return stride_; }  // bytes per encoded vector
  // Writes `stride()` bytes; cosine vectors are normalised first (a zero
  // vector stays zero, at distance 1 from everything).
  void encode(std::span<const float> v, unsigned char* out) const;
  std::vector<unsigned char> encode(std::span<const float> v) const;
  float distance(const unsigned char* a, const unsigned char* b) const;

 private:
  float dot(const unsigned char* a, const unsigned char* b) const;
  float l2(const unsigned char* a, const unsigned char* b) const;

  size_t dims_;
  Element element_;
  Space space_;
  size_t stride_;
};

// The kernels themselves, exposed for the tests that compare the wide and
// the plain forms.
namespace kernels {
float dot_f32_plain(const float* a, const float* b, size_t n);
float l2_f32_plain(const float* a, const float* b, size_t n);
float dot_f16_plain(const uint16_t* a, const uint16_t* b, size_t n);
float l2_f16_plain(const uint16_t* a, const uint16_t* b, size_t n);
int32_t dot_i8_plain(const int8_t* a, const int8_t* b, size_t n);
bool have_wide();
float dot_f32_wide(const float* a, const float* b, size_t n);
float l2_f32_wide(const float* a, const float* b, size_t n);
float dot_f16_wide(const uint16_t* a, const uint16_t* b, size_t n);
float l2_f16_wide(const uint16_t* a, const uint16_t* b, size_t n);
int32_t dot_i8_wide(const int8_t* a, const int8_t* b, size_t n);
uint16_t f32_to_f16(float f);
float f16_to_f32(uint16_t h);
}  // namespace kernels

}  // namespace dadavid::core::vec
