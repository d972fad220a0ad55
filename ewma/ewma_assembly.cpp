// The assembly of the Nystrom system: nodes, weights, matrix and right-hand
// side, and the final sum, in the variants of ewma_assembly.h.
//
// Mirror symmetry for delta = 0. The nodes are mirrored bit for bit
// (GL24_NODES[23-j] = -GL24_NODES[j], the weights equal), so y[23-j] = -y[j],
// v[23-j] = v[j] and c[23-i] = -c[i] exactly. The density argument of entry
// (23-i, 23-j) is ((-y[j] + c[i]) / lambda) - 0, the exact negation of that of
// (i, j) (a zero difference is +0 in both), and the density's first step
// (-0.5*z)*z gives the same bits for z and -z; so A[23-i][23-j] = A[i][j]
// and the densities of the final sum pair up the same way. Negated operands
// raise the same conditions, and every skipped operation comes after its
// mirror image in the reference order: the flags and the first fault are
// the same. This holds where rounding is symmetric in the sign: to nearest
// (the module state) and toward zero, but not toward either infinity, so
// the rounding control is read first.
//
// Measured on the 24 x 24 system: writing x/lambda as x*(1/lambda) changes
// 26 % of the matrix entries, and v/sqrt(2 pi) as v*(1/sqrt(2 pi)) 2.3 % of
// them: neither is a rewrite of the same operations.
#include "ewma/ewma_assembly.h"

#include <cmath>

#include "ewma/ewma_arl.h"
#include "ewma/gl24_table.h"
#include "numeric/bits.h"
#include "numeric/normal_cdf.h"
#include "platform/cpu_features.h"
#include "platform/mxcsr.h"

namespace zbk {

namespace {

constexpr int HALF = ARL_NODES / 2;
constexpr uint64_t SIGN_BIT = UINT64_C(0x8000000000000000);
constexpr uint64_t AVX_MAGNITUDE_LIMIT = UINT64_C(0x58F0000000000000);  // 2^400
constexpr uint64_t AVX_LAMBDA_FLOOR = UINT64_C(0x3C30000000000000);     // 2^-60

// The variant mirrors for delta = 0 (either zero, a quiet test) under a
// rounding that treats x and -x alike.
bool mirrors(ewma_assembly variant, double delta) {
  if (variant == EWMA_ASSEMBLY_REFERENCE || !(delta == 0.0)) return false;
  const uint32_t rounding = mxcsr_read() & MXCSR_ROUNDING;
  return rounding == 0 || rounding == MXCSR_ROUNDING;
}

void generic_rows(const double* y, const double* v, double d, double lambda, double r, double delta, double* a,
                  int rows) {
  for (int i = 0; i < rows; ++i) {
    const double c = d * y[i];
    double* const row = a + ARL_NODES * i;
    for (int j = 0; j < ARL_NODES; ++j) {
      const double z = ((y[j] - c) / lambda) - delta;
      const double f = normal_density(z);
      if (j != i) {
        row[j] = (f * r) * v[j];
      } else {
        // The diagonal divides by lambda where the other entries multiply by r.
        row[j] = ((f / lambda) * v[j]) - 1.0;
      }
    }
  }
}

}  // namespace

bool ewma_avx_range(double delta, double lambda, double h) {
  return (as_bits(h) & ~SIGN_BIT) < AVX_MAGNITUDE_LIMIT && (as_bits(delta) & ~SIGN_BIT) < AVX_MAGNITUDE_LIMIT &&
         (as_bits(lambda) & ~SIGN_BIT) >= AVX_LAMBDA_FLOOR;
}

bool ewma_assembly_available(ewma_assembly variant) {
  if (variant != EWMA_ASSEMBLY_AVX) return true;
#if defined(_WIN32)
  return false;
#else
  return (cpu_features() & CPU_FEATURE_AVX) != 0;
#endif
}

ewma_assembly ewma_assembly_default() {
  return ewma_assembly_available(EWMA_ASSEMBLY_AVX) ? EWMA_ASSEMBLY_AVX : EWMA_ASSEMBLY_GENERIC;
}

void ewma_build_system_with(double delta, double lambda, double k, double* scratch, ewma_assembly variant) {
  double* const a = scratch + ARL_SCRATCH_MATRIX;
  double* const b = scratch + ARL_SCRATCH_RHS;
  double* const y = scratch + ARL_SCRATCH_NODES;
  double* const v = scratch + ARL_SCRATCH_WEIGHTS;
  const double d = 1.0 - lambda;
  const double h = k * std::sqrt(lambda / (2.0 - lambda));
  for (int j = 0; j < ARL_NODES; ++j) {
    y[j] = GL24_NODES[j] * h;
    v[j] = GL24_WEIGHTS[j] * h;
  }
  const double r = 1.0 / lambda;
  for (int i = 0; i < ARL_NODES; ++i) b[i] = -1.0;
  const bool mirror = mirrors(variant, delta);
  const int rows = mirror ? HALF : ARL_NODES;
  if (variant == EWMA_ASSEMBLY_AVX && ewma_assembly_available(EWMA_ASSEMBLY_AVX) && ewma_avx_range(delta, lambda, h)) {
    ewma_rows_avx(y, v, d, lambda, r, delta, a, rows);
  } else {
    generic_rows(y, v, d, lambda, r, delta, a, rows);
  }
  if (mirror) {
    for (int i = 0; i < HALF; ++i) {
      const double* const row = a + ARL_NODES * i;
      double* const image = a + ARL_NODES * (ARL_NODES - 1 - i);
      for (int j = 0; j < ARL_NODES; ++j) image[ARL_NODES - 1 - j] = row[j];
    }
  }
}

double ewma_run_length_with(const double* scratch, double delta, double lambda, ewma_assembly variant) {
  const double* const l = scratch + ARL_SCRATCH_RHS;
  const double* const y = scratch + ARL_SCRATCH_NODES;
  const double* const v = scratch + ARL_SCRATCH_WEIGHTS;
  const bool mirror = mirrors(variant, delta);
  // In the order of the reference; the second half of the densities is
  // looked up where it mirrors the first.
  double density[ARL_NODES];
  double even = 0.0;
  double odd = 0.0;
  for (int j = 0; j < ARL_NODES; j += 2) {
    density[j] = (mirror && j >= HALF) ? density[ARL_NODES - 1 - j] : normal_density((y[j] / lambda) - delta);
    even = even + density[j] * (v[j] * l[j]);
    density[j + 1] =
        (mirror && j + 1 >= HALF) ? density[ARL_NODES - 2 - j] : normal_density((y[j + 1] / lambda) - delta);
    odd = odd + density[j + 1] * (v[j + 1] * l[j + 1]);
  }
  return 1.0 + (even + odd) / lambda;
}

}  // namespace zbk
