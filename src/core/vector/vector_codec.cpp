// Encoding and the distance kernels of the in-memory vector index.
#include "core/vector/vector_codec.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dadavid::core::vec {

namespace kernels {

// Converts to half precision by rebasing the exponent from bias 127 to 15 and rounding the 13
// dropped mantissa bits to nearest, ties to even. For 1.0 the raw exponent 127 becomes 15, giving
// 0x3c00.
uint16_t f32_to_f16(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const uint32_t raw_exp = (x >> 23) & 0xffu;
  uint32_t mant = x & 0x7fffffu;
  // Infinity keeps a zero mantissa. A NaN gets bit 0x200 set, because its payload could shift down
  // to zero and read back as infinity.
  if (raw_exp == 0xffu)
    return static_cast<uint16_t>(sign | 0x7c00u | (mant ? 0x200u | (mant >> 13) : 0));
  const int32_t exp = static_cast<int32_t>(raw_exp) - 127 + 15;
  if (exp >= 31) return static_cast<uint16_t>(sign | 0x7c00u);
  if (exp <= 0) {  // a half subnormal, or zero
    // Magnitudes under 2^-25 are less than half of the smallest half subnormal, 2^-24, so they
    // round to a signed zero. This also keeps the shift below at 24 or less.
    if (exp < -10) return static_cast<uint16_t>(sign);
    // The implicit leading one must become explicit, since a subnormal has none. For 2^-24, exp is
    // -9 and shift 23, so 0x800000 >> 23 gives 1, the smallest subnormal.
    mant |= 0x800000u;
    const int shift = 14 - exp;
    uint32_t half = mant >> shift;
    const uint32_t rem = mant & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    // Rounding up from 0x3ff gives 0x400, which is already the encoding of the smallest normal
    // half, so the carry needs no special case.
    if (rem > halfway || (rem == halfway && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  uint32_t half = sign | (static_cast<uint32_t>(exp) << 10) | (mant >> 13);
  const uint32_t rem = mant & 0x1fffu;
  // For example 65520 has mantissa 0x3ff and a remainder of exactly 0x1000. The odd half goes up
  // by one and becomes 0x7c00, infinity.
  if (rem > 0x1000u || (rem == 0x1000u && (half & 1u))) ++half;  // a carry rounds up the exponent
  return static_cast<uint16_t>(half);
}

// Widening is exact: every half value, subnormals included, has a float that equals it.
float f16_to_f32(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  uint32_t exp = (h >> 10) & 0x1fu;
  uint32_t mant = h & 0x3ffu;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {
      // Normalises a subnormal by shifting until the implicit bit 0x400 appears, lowering the
      // exponent once per shift. For h = 1 that takes ten shifts, so e falls from 113 to 103,
      // which is 2^-24.
      uint32_t e = 127 - 15 + 1;
      while (!(mant & 0x400u)) {
        mant <<= 1;
        --e;
      }
      bits = sign | (e << 23) | ((mant & 0x3ffu) << 13);
    }
  } else if (exp == 31) {
    bits = sign | 0x7f800000u | (mant << 13);
  } else {
    // 112 is the difference of the two exponent biases, 127 - 15.
    bits = sign | ((exp + 112) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

float dot_f32_plain(const float* a, const float* b, size_t n) {
  float s = 0;
  for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

float l2_f32_plain(const float* a, const float* b, size_t n) {
  float s = 0;
  for (size_t i = 0; i < n; ++i) {
    float d = a[i] - b[i];
    s += d * d;
  }
  return s;
}

float dot_f16_plain(const uint16_t* a, const uint16_t* b, size_t n) {
  float s = 0;
  for (size_t i = 0; i < n; ++i) s += f16_to_f32(a[i]) * f16_to_f32(b[i]);
  return s;
}

float l2_f16_plain(const uint16_t* a, const uint16_t* b, size_t n) {
  float s = 0;
  for (size_t i = 0; i < n; ++i) {
    float d = f16_to_f32(a[i]) - f16_to_f32(b[i]);
    s += d * d;
  }
  return s;
}

int32_t dot_i8_plain(const int8_t* a, const int8_t* b, size_t n) {
  int32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += int32_t{a[i]} * int32_t{b[i]};
  return s;
}

// Must be true before any of the `_wide` kernels runs, as they execute these instructions without
// checking. The answer is computed on the first call and kept.
bool have_wide() {
  // F16C is read from the processor's feature bits: not every compiler's
  // feature test knows its name.
  static const bool wide = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
    return f16c && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return wide;
}

// Enables the instruction sets for single functions, so the rest of the file can still be built
// for a processor without them. Helpers that take or return `__m256` carry it too.
#define DADAVID_WIDE __attribute__((target("avx2,fma,f16c")))

namespace {

// Adds the upper four lanes to the lower four, then each horizontal add halves the number of
// partial sums, until lane 0 holds the total of all eight.
DADAVID_WIDE float hsum(__m256 v) {
  __m128 lo = _mm256_castps256_ps128(v);
  __m128 hi = _mm256_extractf128_ps(v, 1);
  lo = _mm_add_ps(lo, hi);
  lo = _mm_hadd_ps(lo, lo);
  lo = _mm_hadd_ps(lo, lo);
  return _mm_cvtss_f32(lo);
}

DADAVID_WIDE __m256 load_f16(const uint16_t* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

// With n = 45, one block of 32 goes through the four accumulators, one step of 8 goes into s0, and
// the last 5 elements are added one by one. The additions happen in another order than in the
// plain loop, so the last bits of the two results can differ.
DADAVID_WIDE float dot_f32_wide(const float* a, const float* b, size_t n) {
  // Four accumulators: one chain of fused multiply-adds would wait on each
  // addition's latency.
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
  __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
    s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
  }
  for (; i + 8 <= n; i += 8)
    s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
  float s = hsum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
  for (; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Has the same block, step and tail structure as `dot_f32_wide`, accumulating squared differences.
// Loads are unaligned, so neither pointer needs 32-byte alignment.
DADAVID_WIDE float l2_f32_wide(const float* a, const float* b, size_t n) {
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
  __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256 d0 = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
    __m256 d1 = _mm256_sub_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8));
    __m256 d2 = _mm256_sub_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16));
    __m256 d3 = _mm256_sub_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24));
    s0 = _mm256_fmadd_ps(d0, d0, s0);
    s1 = _mm256_fmadd_ps(d1, d1, s1);
    s2 = _mm256_fmadd_ps(d2, d2, s2);
    s3 = _mm256_fmadd_ps(d3, d3, s3);
  }
  for (; i + 8 <= n; i += 8) {
    __m256 d = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
    s0 = _mm256_fmadd_ps(d, d, s0);
  }
  float s = hsum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
  for (; i < n; ++i) {
    float d = a[i] - b[i];
    s += d * d;
  }
  return s;
}

DADAVID_WIDE float dot_f16_wide(const uint16_t* a, const uint16_t* b, size_t n) {
  __m256 s0 = _mm256_setzero_ps();
  size_t i = 0;
  // Eight halves are widened to floats per step, and all arithmetic is done in single precision.
  for (; i + 8 <= n; i += 8) s0 = _mm256_fmadd_ps(load_f16(a + i), load_f16(b + i), s0);
  float s = hsum(s0);
  for (; i < n; ++i) s += f16_to_f32(a[i]) * f16_to_f32(b[i]);
  return s;
}

DADAVID_WIDE float l2_f16_wide(const uint16_t* a, const uint16_t* b, size_t n) {
  __m256 s0 = _mm256_setzero_ps();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 d = _mm256_sub_ps(load_f16(a + i), load_f16(b + i));
    s0 = _mm256_fmadd_ps(d, d, s0);
  }
  float s = hsum(s0);
  for (; i < n; ++i) {
    float d = f16_to_f32(a[i]) - f16_to_f32(b[i]);
    s += d * d;
  }
  return s;
}

// Sums exactly in integers, so it agrees with the plain loop bit for bit as long as the total
// fits. With codes within ±127 a product is at most 16129, so int32 holds any sum of up to 133,144
// elements.
DADAVID_WIDE int32_t dot_i8_wide(const int8_t* a, const int8_t* b, size_t n) {
  __m256i acc = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i x = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
    __m256i y = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    // Multiplies sixteen 16-bit pairs and adds neighbouring products into eight 32-bit lanes.
    // Widening to 16 bits first keeps the products from overflowing.
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(x, y));
  }
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s = _mm_hadd_epi32(s, s);
  s = _mm_hadd_epi32(s, s);
  int32_t total = _mm_cvtsi128_si32(s);
  for (; i < n; ++i) total += int32_t{a[i]} * int32_t{b[i]};
  return total;
}

}  // namespace kernels

namespace {

using namespace kernels;

// An int8 vector: its codes, then the scale and the squared norm of the
// vector the codes stand for.
struct I8Tail {
  float scale;
  float sq_norm;
};

// The tail starts right after `dims` code bytes, an offset that need not be a multiple of 4, so it
// is copied out rather than read through a cast pointer.
I8Tail tail_of(const unsigned char* v, size_t dims) {
  I8Tail t;
  std::memcpy(&t, v + dims, sizeof t);
  return t;
}

// The pointer must be suitably aligned for a float, because the plain kernels dereference it
// element by element. The same holds for `f16` with its two-byte elements.
const float* f32(const unsigned char* p) {
  return reinterpret_cast<const float*>(p);
}
const uint16_t* f16(const unsigned char* p) {
  return reinterpret_cast<const uint16_t*>(p);
}
const int8_t* i8(const unsigned char* p) {
  return reinterpret_cast<const int8_t*>(p);
}

// The distance function of one storage, metric and kernel set. `Dot`
// answers 1 - dot (cosine vectors are stored normalised); `L2` the squared
// difference.
template <class K>
Codec::DistanceFn pick(Element element, Space space) {
  const bool l2 = space == Space::L2;
  switch (element) {
    case Element::F32:
      if (l2)
        return [](const unsigned char* a, const unsigned char* b, size_t n) {
          return K::l2_f32(f32(a), f32(b), n);
        };
      return [](const unsigned char* a, const unsigned char* b, size_t n) {
        return 1.0f - K::dot_f32(f32(a), f32(b), n);
      };
    case Element::F16:
      if (l2)
        return [](const unsigned char* a, const unsigned char* b, size_t n) {
          return K::l2_f16(f16(a), f16(b), n);
        };
      return [](const unsigned char* a, const unsigned char* b, size_t n) {
        return 1.0f - K::dot_f16(f16(a), f16(b), n);
      };
    case Element::I8:
      if (l2)
        return [](const unsigned char* a, const unsigned char* b, size_t n) {
          I8Tail ta = tail_of(a, n), tb = tail_of(b, n);
          float dot = ta.scale * tb.scale * static_cast<float>(K::dot_i8(i8(a), i8(b), n));
          // Uses |a-b|² = |a|² + |b|² - 2ab, which needs only the integer dot product and the
          // stored norms. Rounding can push the result for nearly equal vectors slightly below
          // zero, hence the clamp.
          return std::max(0.0f, ta.sq_norm + tb.sq_norm - 2.0f * dot);
        };
      return [](const unsigned char* a, const unsigned char* b, size_t n) {
        I8Tail ta = tail_of(a, n), tb = tail_of(b, n);
        return 1.0f - ta.scale * tb.scale * static_cast<float>(K::dot_i8(i8(a), i8(b), n));
      };
  }
  return nullptr;
}

// `Plain` and `Wide` offer the same static names over the two kernel sets, so `pick` can be
// instantiated with either. A new kernel has to be added to both.
struct Plain {
  static float dot_f32(const float* a, const float* b, size_t n) { return dot_f32_plain(a, b, n); }
  static float l2_f32(const float* a, const float* b, size_t n) { return l2_f32_plain(a, b, n); }
  static float dot_f16(const uint16_t* a, const uint16_t* b, size_t n) {
    return dot_f16_plain(a, b, n);
  }
  static float l2_f16(const uint16_t* a, const uint16_t* b, size_t n) {
    return l2_f16_plain(a, b, n);
  }
  static int32_t dot_i8(const int8_t* a, const int8_t* b, size_t n) {
    return dot_i8_plain(a, b, n);
  }
};

struct Wide {
  static float dot_f32(const float* a, const float* b, size_t n) { return dot_f32_wide(a, b, n); }
  static float l2_f32(const float* a, const float* b, size_t n) { return l2_f32_wide(a, b, n); }
  static float dot_f16(const uint16_t* a, const uint16_t* b, size_t n) {
    return dot_f16_wide(a, b, n);
  }
  static float l2_f16(const uint16_t* a, const uint16_t* b, size_t n) {
    return l2_f16_wide(a, b, n);
  }
  static int32_t dot_i8(const int8_t* a, const int8_t* b, size_t n) { return dot_i8_wide(a, b, n); }
};

}  // namespace

// The stride follows from the element type: for 128 dimensions it is 512 bytes as F32, 256 as F16,
// and 136 as I8, whose codes are followed by the 8-byte tail.
Codec::Codec(size_t dims, Element element, Space space)
    : dims_(dims), element_(element), space_(space) {
  switch (element) {
    case Element::F32:
      stride_ = dims * 4;
      break;
    case Element::F16:
      stride_ = dims * 2;
      break;
    case Element::I8:
      stride_ = dims + sizeof(I8Tail);
      break;
  }
  distance_ = have_wide() ? pick<Wide>(element, space) : pick<Plain>(element, space);
}

// Input longer than `dims_` is cut and shorter input is padded with zeros. The work is done on a
// copy, so the caller's vector stays as it was. `out` must have room for `stride_` bytes.
void Codec::encode(std::span<const float> in, unsigned char* out) const {
  std::vector<float> v(in.begin(),
                       in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), dims_)));
  v.resize(dims_, 0.0f);
  if (space_ == Space::Cosine) {
    double norm = 0;
    for (float x : v) norm += double{x} * x;
    // Skips the division for a zero vector. Otherwise (3, 4) has a squared norm of 25, is scaled
    // by 0.2 and is stored as (0.6, 0.8).
    if (norm > 0) {
      const auto inv = static_cast<float>(1.0 / std::sqrt(norm));
      for (float& x : v) x *= inv;
    }
  }
  switch (element_) {
    case Element::F32:
      std::memcpy(out, v.data(), dims_ * 4);
      break;
    case Element::F16:
      for (size_t i = 0; i < dims_; ++i) {
        uint16_t h = f32_to_f16(v[i]);
        std::memcpy(out + 2 * i, &h, 2);
      }
      break;
    case Element::I8: {
      float max_abs = 0;
      for (float x : v)
        if (std::isfinite(x)) max_abs = std::max(max_abs, std::fabs(x));
      // Maps the largest magnitude to code 127. With components 0.8 and 0.6 the scale is about
      // 0.0063 and the codes are 127 and 95. A scale of 0 marks a vector whose codes are all zero.
      I8Tail tail{max_abs > 0 ? max_abs / 127.0f : 0.0f, 0.0f};
      double sq = 0;
      for (size_t i = 0; i < dims_; ++i) {
        float q = tail.scale > 0 ? std::nearbyint(v[i] / tail.scale) : 0.0f;
        // Infinities and NaN become code 0. The range is symmetric, so -128 is never produced, and
        // clamping comes before the cast because converting an out-of-range float to int8 is
        // undefined.
        q = std::isfinite(q) ? std::clamp(q, -127.0f, 127.0f) : 0.0f;
        auto code = static_cast<int8_t>(q);
        out[i] = static_cast<unsigned char>(code);
        sq += double{q} * q;
      }
      // This is the norm of the rounded vector, not of the input, so that it matches the dot
      // product of the codes in the L2 formula. For codes 127 and 95 at scale 0.8/127 it is about
      // 0.998, not 1.
      tail.sq_norm = static_cast<float>(sq * tail.scale * tail.scale);
      std::memcpy(out + dims_, &tail, sizeof tail);
      break;
    }
  }
}

std::vector<unsigned char> Codec::encode(std::span<const float> v) const {
  std::vector<unsigned char> out(stride_);
  encode(v, out.data());
  return out;
}

}  // namespace dadavid::core::vec
