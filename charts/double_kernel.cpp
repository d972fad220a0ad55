// The engine's double kernel row, one entry at a time, and the choice of the
// form (see charts/double_kernel.h).
#include "charts/double_kernel.h"

#include "charts/kernel_exp.h"
#include "platform/cpu_features.h"

namespace zbk {

double double_kernel_entry(double c, double inv_b, double delta, double y, double w) {
  const double z = (y - c) * inv_b - delta;
  const double ex = (-0.5 * z) * z;
  if (ex < KERNEL_EXP_FLOOR) return 0.0;  // the AVX forms clamp and mask it: the same +0
  return kernel_exp(ex) * w;
}

void double_kernel_row_generic(double c, double inv_b, double delta, int64_t n, const double* y, const double* w,
                               double* row) {
  for (int64_t j = 0; j < n; ++j) row[j] = double_kernel_entry(c, inv_b, delta, y[j], w[j]);
}

void double_kernel_row(double c, double inv_b, double delta, int64_t n, const double* y, const double* w, double* row) {
  const uint32_t features = cpu_features();
  if ((features & CPU_FEATURE_AVX512F) != 0) {
    double_kernel_row_avx512(c, inv_b, delta, n, y, w, row);
  } else if ((features & CPU_FEATURE_AVX) != 0) {
    double_kernel_row_avx(c, inv_b, delta, n, y, w, row);
  } else {
    double_kernel_row_generic(c, inv_b, delta, n, y, w, row);
  }
}

}  // namespace zbk
