// vec_dot_avx: the dot product summed in blocks of four, compiled for AVX
// alone (a target attribute; no FMA, and contraction is off for all code).
//
// Per block of four products: s = s + ((p0 + p1) + (p2 + p3)); then at most
// one pair s = s + (p0 + p1); then at most one odd element. The four products
// come from one packed multiply, the pair sums from horizontal additions, so
// every value is rounded exactly where the scalar grouping rounds it.
#include <immintrin.h>

#include "numeric/vec.h"

namespace zbk {

__attribute__((target("avx"))) double vec_dot_avx(const double* x, const double* y, int64_t n) {
  double s = 0.0;
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d p = _mm256_mul_pd(_mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i));
    const __m128d pairs = _mm_hadd_pd(_mm256_castpd256_pd128(p), _mm256_extractf128_pd(p, 1));  // p0+p1, p2+p3
    const __m128d block = _mm_hadd_pd(pairs, pairs);
    s = s + _mm_cvtsd_f64(block);
  }
  if (i + 2 <= n) {
    s = s + (x[i] * y[i] + x[i + 1] * y[i + 1]);
    i += 2;
  }
  if (i < n) s = s + x[i] * y[i];
  return s;
}

}  // namespace zbk
