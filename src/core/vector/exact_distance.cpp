// Exact cosine, squared Euclidean and inner-product distances.
#include "core/vector/exact_distance.h"

#include <algorithm>
#include <cmath>

namespace dadavid::core {

// Maps each metric to a number that is smaller for closer vectors, reading only the length both
// spans share.
float exact_distance(VectorMetric metric, std::span<const float> a, std::span<const float> b) {
  const size_t n = std::min(a.size(), b.size());
  switch (metric) {
    case VectorMetric::Cosine: {
      if (n == 0) return 1.0f;
      float dot = 0, sa = 0, sb = 0;
      for (size_t i = 0; i < n; ++i) {
        dot += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
      }
      // Written as a negated test so that a NaN sum also lands here, along with a zero vector,
      // before the division.
      if (!(sa > 0 && sb > 0)) return 1.0f;
      float d = 1.0f - dot / (std::sqrt(sa) * std::sqrt(sb));
      if (std::isnan(d)) return 0.0f;
      // Rounding can lift the quotient just above 1 for parallel vectors; the clamp keeps the
      // distance from going negative.
      return std::max(d, 0.0f);
    }
    case VectorMetric::L2: {
      float s = 0;
      for (size_t i = 0; i < n; ++i) {
        float d = a[i] - b[i];
        s += d * d;
      }
      // No square root: (0,0) to (3,4) gives 25, and the ordering is unchanged.
      return s;
    }
    case VectorMetric::Dot: {
      float s = 0;
      for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
      // Not clamped: (2,0) with (3,0) gives 1 - 6 = -5.
      return 1.0f - s;
    }
  }
  return 1.0f;
}

}  // namespace dadavid::core
