// The Nystrom matrix four entries at a time, compiled for AVX alone (a target
// attribute: no FMA, and contraction is off for all code).
//
// Each lane performs exactly the scalar steps of its entry: the density
// argument ((y_j - c)/lambda) - delta, e = (-0.5*z)*z, num_exp's steps
// (the truncating conversion, g = k*(-ln 2) + e, the rational function, the
// scaling as an integer addition to the exponent field), the division by
// SQRT_2PI and the entry (f*r)*v_j. Packed IEEE operations round each lane as
// the scalar ones do.
//
// The proven range of a lane: -707 <= e <= -EXP_TINY. There the scalar path
// passes all of num_exp's tests to its steps (e >= EXP_FLOOR, e < 0, not a
// NaN), k lies in [-1020, 0], r = 0.5 + gp/q lies in [0.35, 0.71] (exponent
// field 1021 or 1022), so the scaled exponent field stays in 2..1022: the
// result is normal and scale_pow2 is the addition (k+1) << 52 to the pattern.
// A lane outside the range takes normal_density itself. So that the packed
// steps raise no condition the scalar steps do not, such a lane, and the
// diagonal lane (whose entry is formed by its own rule), compute a copy of
// an in-range lane of the same four; a group without one is done lane by
// lane. Comparisons are quiet and see only e, which the scalar path compares
// as well. ewma_avx_range, checked by the caller, rules out overflow, so no
// operation traps and the order of the lanes is free.
#include <immintrin.h>

#include "ewma/ewma_arl.h"
#include "ewma/ewma_assembly.h"
#include "numeric/exp.h"
#include "numeric/exp_coefficients.h"
#include "numeric/normal_cdf.h"

namespace zbk {

namespace {

constexpr double RANGE_LOW = -0x1.618p+9;  // -707.0 0xC086180000000000

__attribute__((target("avx"))) inline __m256d density_lanes(__m256d e) {
  const __m256d ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), e);
  const __m128i truncated =
      _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(ax, _mm256_set1_pd(EXP_LOG2_E)), _mm256_set1_pd(0.5)));
  // e < 0 in every lane: k = -trunc(|e|*log2(e) + 0.5).
  const __m128i k = _mm_sub_epi32(_mm_setzero_si128(), truncated);
  const __m256d g = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(EXP_MINUS_LN2)), e);
  const __m256d z = _mm256_mul_pd(g, g);
  const __m256d gp = _mm256_mul_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(EXP_P2), z), _mm256_set1_pd(EXP_P1)), z),
                    _mm256_set1_pd(EXP_P0)),
      g);
  const __m256d q = _mm256_sub_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(EXP_Q2), z), _mm256_set1_pd(EXP_Q1)), z),
                    _mm256_set1_pd(EXP_Q0)),
      gp);
  const __m256d r = _mm256_add_pd(_mm256_set1_pd(0.5), _mm256_div_pd(gp, q));
  // r * 2^(k+1) on the exponent field, two lanes per 128-bit half (AVX has
  // no 256-bit integer arithmetic).
  const __m128i k1 = _mm_add_epi32(k, _mm_set1_epi32(1));
  const __m128i shift_low = _mm_slli_epi64(_mm_cvtepi32_epi64(k1), 52);
  const __m128i shift_high = _mm_slli_epi64(_mm_cvtepi32_epi64(_mm_srli_si128(k1, 8)), 52);
  const __m256i bits = _mm256_castpd_si256(r);
  const __m128i low = _mm_add_epi64(_mm256_castsi256_si128(bits), shift_low);
  const __m128i high = _mm_add_epi64(_mm256_extractf128_si256(bits, 1), shift_high);
  const __m256d scaled = _mm256_castsi256_pd(_mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1));
  return _mm256_div_pd(scaled, _mm256_set1_pd(SQRT_2PI));
}

}  // namespace

__attribute__((target("avx"))) void ewma_rows_avx(const double* y, const double* v, double d, double lambda, double r,
                                                  double delta, double* a, int rows) {
  const __m256d lambdas = _mm256_set1_pd(lambda);
  const __m256d deltas = _mm256_set1_pd(delta);
  const __m256d rs = _mm256_set1_pd(r);
  const __m256d low = _mm256_set1_pd(RANGE_LOW);
  const __m256d high = _mm256_set1_pd(-EXP_TINY);
  for (int i = 0; i < rows; ++i) {
    const double c = d * y[i];
    const __m256d cs = _mm256_set1_pd(c);
    double* const row = a + ARL_NODES * i;
    for (int j0 = 0; j0 < ARL_NODES; j0 += 4) {
      const __m256d z = _mm256_sub_pd(_mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(y + j0), cs), lambdas), deltas);
      __m256d e = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(-0.5), z), z);
      const int in_range =
          _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(e, low, _CMP_GE_OQ), _mm256_cmp_pd(e, high, _CMP_LE_OQ)));
      alignas(32) double f[4];
      if (in_range == 0) {
        alignas(32) double zs[4];
        _mm256_store_pd(zs, z);
        for (int l = 0; l < 4; ++l) f[l] = normal_density(zs[l]);
      } else {
        if (in_range != 0xF) {
          alignas(32) double es[4];
          _mm256_store_pd(es, e);
          const double copy = es[__builtin_ctz(static_cast<unsigned>(in_range))];
          for (int l = 0; l < 4; ++l)
            if ((in_range & (1 << l)) == 0) es[l] = copy;
          e = _mm256_load_pd(es);
        }
        _mm256_store_pd(f, density_lanes(e));
        if (in_range != 0xF) {
          alignas(32) double zs[4];
          _mm256_store_pd(zs, z);
          for (int l = 0; l < 4; ++l)
            if ((in_range & (1 << l)) == 0) f[l] = normal_density(zs[l]);
        }
      }
      const int diagonal = i - j0;
      if (diagonal >= 0 && diagonal < 4) {
        // The diagonal lane multiplies a copy of its neighbour; its entry
        // follows its own rule.
        alignas(32) double fs[4];
        alignas(32) double vs[4];
        for (int l = 0; l < 4; ++l) {
          fs[l] = f[l];
          vs[l] = v[j0 + l];
        }
        const int other = (diagonal + 1) & 3;
        fs[diagonal] = fs[other];
        vs[diagonal] = vs[other];
        _mm256_storeu_pd(row + j0, _mm256_mul_pd(_mm256_mul_pd(_mm256_load_pd(fs), rs), _mm256_load_pd(vs)));
        row[i] = ((f[diagonal] / lambda) * v[i]) - 1.0;
      } else {
        _mm256_storeu_pd(row + j0, _mm256_mul_pd(_mm256_mul_pd(_mm256_load_pd(f), rs), _mm256_loadu_pd(v + j0)));
      }
    }
  }
}

}  // namespace zbk
