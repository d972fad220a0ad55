// The engine's double kernel row eight entries at a time, compiled for
// AVX-512F alone (a target attribute; no FMA, and contraction is off for all
// code): every lane takes the steps of double_kernel_entry in the same
// order, so the bits are the scalar form's (see charts/double_kernel.h).
// GCC 12 warns of the intrinsics' own undefined start values (a false
// alarm of its avx512fintrin.h); nothing here reads an undefined value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "charts/double_kernel.h"
#include "charts/kernel_exp.h"

namespace zbk {

__attribute__((target("avx512f"))) void double_kernel_row_avx512(double c, double inv_b, double delta, int64_t n,
                                                          const double* y, const double* w, double* row) {
  using namespace kernel_exp_detail;
  const __m512d vc = _mm512_set1_pd(c);
  const __m512d vinv = _mm512_set1_pd(inv_b);
  const __m512d vdelta = _mm512_set1_pd(delta);
  const __m512d minus_half = _mm512_set1_pd(-0.5);
  const __m512d floor = _mm512_set1_pd(KERNEL_EXP_FLOOR);
  const __m512d log2e = _mm512_set1_pd(LOG2E);
  const __m512d half = _mm512_set1_pd(0.5);
  const __m512d ln2_hi = _mm512_set1_pd(LN2_HI);
  const __m512d ln2_lo = _mm512_set1_pd(LN2_LO);
  const __m512d one = _mm512_set1_pd(1.0);
  const __m256i bias = _mm256_set1_epi32(1023);
  int64_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m512d z = _mm512_sub_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_loadu_pd(y + j), vc), vinv), vdelta);
    const __m512d ex = _mm512_mul_pd(_mm512_mul_pd(minus_half, z), z);
    // ex < floor ? floor : ex, then kept where ex >= floor (ordered, quiet:
    // ex is never a NaN).
    const __mmask8 keep = _mm512_cmp_pd_mask(ex, floor, _CMP_GE_OQ);
    const __m512d x = _mm512_mask_blend_pd(keep, floor, ex);
    const __m512d nd = _mm512_roundscale_pd(_mm512_sub_pd(_mm512_mul_pd(x, log2e), half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m512d r = _mm512_sub_pd(_mm512_sub_pd(x, _mm512_mul_pd(nd, ln2_hi)), _mm512_mul_pd(nd, ln2_lo));
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d r4 = _mm512_mul_pd(r2, r2);
    const __m512d r8 = _mm512_mul_pd(r4, r4);
    const __m512d q01 = _mm512_add_pd(one, r);
    const __m512d q23 = _mm512_add_pd(_mm512_set1_pd(F2), _mm512_mul_pd(_mm512_set1_pd(F3), r));
    const __m512d q45 = _mm512_add_pd(_mm512_set1_pd(F4), _mm512_mul_pd(_mm512_set1_pd(F5), r));
    const __m512d q67 = _mm512_add_pd(_mm512_set1_pd(F6), _mm512_mul_pd(_mm512_set1_pd(F7), r));
    const __m512d q89 = _mm512_add_pd(_mm512_set1_pd(F8), _mm512_mul_pd(_mm512_set1_pd(F9), r));
    const __m512d q1011 = _mm512_add_pd(_mm512_set1_pd(F10), _mm512_mul_pd(_mm512_set1_pd(F11), r));
    const __m512d q1213 = _mm512_add_pd(_mm512_set1_pd(F12), _mm512_mul_pd(_mm512_set1_pd(F13), r));
    const __m512d s03 = _mm512_add_pd(q01, _mm512_mul_pd(r2, q23));
    const __m512d s47 = _mm512_add_pd(q45, _mm512_mul_pd(r2, q67));
    const __m512d s811 = _mm512_add_pd(q89, _mm512_mul_pd(r2, q1011));
    const __m512d t07 = _mm512_add_pd(s03, _mm512_mul_pd(r4, s47));
    const __m512d t813 = _mm512_add_pd(s811, _mm512_mul_pd(r4, q1213));
    const __m512d p = _mm512_add_pd(t07, _mm512_mul_pd(r8, t813));
    // 2^n from its bits: n + 1023 in the exponent field of each lane.
    const __m256i e32 = _mm256_add_epi32(_mm512_cvttpd_epi32(nd), bias);
    const __m512d scale = _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_cvtepi32_epi64(e32), 52));
    const __m512d entry = _mm512_mul_pd(_mm512_mul_pd(p, scale), _mm512_loadu_pd(w + j));
    _mm512_storeu_pd(row + j, _mm512_maskz_mov_pd(keep, entry));
  }
  for (; j < n; ++j) row[j] = double_kernel_entry(c, inv_b, delta, y[j], w[j]);
}

}  // namespace zbk

#pragma GCC diagnostic pop
