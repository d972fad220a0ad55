// The engine's double kernel row four entries at a time, compiled for AVX
// alone (a target attribute; no FMA, and contraction is off for all code):
// every lane takes the steps of double_kernel_entry in the same order, so
// the bits are the scalar form's (see charts/double_kernel.h).
#include <immintrin.h>

#include "charts/double_kernel.h"
#include "charts/kernel_exp.h"

namespace zbk {

__attribute__((target("avx"))) void double_kernel_row_avx(double c, double inv_b, double delta, int64_t n,
                                                          const double* y, const double* w, double* row) {
  using namespace kernel_exp_detail;
  const __m256d vc = _mm256_set1_pd(c);
  const __m256d vinv = _mm256_set1_pd(inv_b);
  const __m256d vdelta = _mm256_set1_pd(delta);
  const __m256d minus_half = _mm256_set1_pd(-0.5);
  const __m256d floor = _mm256_set1_pd(KERNEL_EXP_FLOOR);
  const __m256d log2e = _mm256_set1_pd(LOG2E);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d ln2_hi = _mm256_set1_pd(LN2_HI);
  const __m256d ln2_lo = _mm256_set1_pd(LN2_LO);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m128i bias = _mm_set1_epi32(1023);
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d z = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(y + j), vc), vinv), vdelta);
    const __m256d ex = _mm256_mul_pd(_mm256_mul_pd(minus_half, z), z);
    // ex < floor ? floor : ex, then kept where ex >= floor (ordered, quiet:
    // ex is never a NaN).
    const __m256d keep = _mm256_cmp_pd(ex, floor, _CMP_GE_OQ);
    const __m256d x = _mm256_blendv_pd(floor, ex, keep);
    const __m256d nd = _mm256_round_pd(_mm256_sub_pd(_mm256_mul_pd(x, log2e), half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(nd, ln2_hi)), _mm256_mul_pd(nd, ln2_lo));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d r8 = _mm256_mul_pd(r4, r4);
    const __m256d q01 = _mm256_add_pd(one, r);
    const __m256d q23 = _mm256_add_pd(_mm256_set1_pd(F2), _mm256_mul_pd(_mm256_set1_pd(F3), r));
    const __m256d q45 = _mm256_add_pd(_mm256_set1_pd(F4), _mm256_mul_pd(_mm256_set1_pd(F5), r));
    const __m256d q67 = _mm256_add_pd(_mm256_set1_pd(F6), _mm256_mul_pd(_mm256_set1_pd(F7), r));
    const __m256d q89 = _mm256_add_pd(_mm256_set1_pd(F8), _mm256_mul_pd(_mm256_set1_pd(F9), r));
    const __m256d q1011 = _mm256_add_pd(_mm256_set1_pd(F10), _mm256_mul_pd(_mm256_set1_pd(F11), r));
    const __m256d q1213 = _mm256_add_pd(_mm256_set1_pd(F12), _mm256_mul_pd(_mm256_set1_pd(F13), r));
    const __m256d s03 = _mm256_add_pd(q01, _mm256_mul_pd(r2, q23));
    const __m256d s47 = _mm256_add_pd(q45, _mm256_mul_pd(r2, q67));
    const __m256d s811 = _mm256_add_pd(q89, _mm256_mul_pd(r2, q1011));
    const __m256d t07 = _mm256_add_pd(s03, _mm256_mul_pd(r4, s47));
    const __m256d t813 = _mm256_add_pd(s811, _mm256_mul_pd(r4, q1213));
    const __m256d p = _mm256_add_pd(t07, _mm256_mul_pd(r8, t813));
    // 2^n from its bits: n + 1023 in the exponent field of each lane.
    const __m128i e32 = _mm_add_epi32(_mm256_cvttpd_epi32(nd), bias);
    const __m128i lo = _mm_slli_epi64(_mm_cvtepi32_epi64(e32), 52);
    const __m128i hi = _mm_slli_epi64(_mm_cvtepi32_epi64(_mm_unpackhi_epi64(e32, e32)), 52);
    const __m256d scale = _mm256_castsi256_pd(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
    const __m256d entry = _mm256_mul_pd(_mm256_mul_pd(p, scale), _mm256_loadu_pd(w + j));
    _mm256_storeu_pd(row + j, _mm256_and_pd(entry, keep));
  }
  for (; j < n; ++j) row[j] = double_kernel_entry(c, inv_b, delta, y[j], w[j]);
}

}  // namespace zbk
