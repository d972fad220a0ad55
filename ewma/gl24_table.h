// The 24-point Gauss-Legendre rule on [-1, 1] used by the run-length
// integral equation: abscissae and weights rounded to 15 decimal places (the
// rounded values themselves, not full-precision ones).
//
// Node j and node 23 - j are mirror images: x_j = -x_(23-j), w_j = w_(23-j),
// so the nodes run in descending order from +0.995187219997021 to
// -0.995187219997021.
#pragma once

#include <array>

namespace zbk {

inline constexpr int GL24_COUNT = 24;

extern const std::array<double, GL24_COUNT> GL24_NODES;
extern const std::array<double, GL24_COUNT> GL24_WEIGHTS;

}  // namespace zbk
