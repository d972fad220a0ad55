// The engine's dense factorisation compiled for AVX alone (no FMA, and
// contraction is off for all code): the same body as the generic form
// (charts/engine_factor.h), its row updates four wide.
#include "charts/arl_engine_solvers.h"
#include "charts/engine_factor.h"

namespace zbk {

__attribute__((target("avx"))) int32_t arl_engine_factor_avx(double* a, int32_t n, double* carry, double* scratch, double* big_out) {
  return engine_factor::factor<1>(a, n, carry, scratch, big_out);
}

}  // namespace zbk
