// Exact distances between two float32 vectors, in single precision with
// every sum taken in element order from 0, so that results are the same
// bit for bit on every machine (this file is built without contraction
// into fused multiply-adds).
#pragma once

#include <span>

#include "core/vector/vector_types.h"

namespace dadavid::core {

// Over the first min(|a|, |b|) elements.
float exact_distance(VectorMetric metric, std::span<const float> a, std::span<const float> b);

}  // namespace dadavid::core
