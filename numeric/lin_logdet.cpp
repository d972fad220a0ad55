// lin_logdet: the factorisation of the dense solver, then the sum of the
// logarithms of the diagonal factors and the product of the signs.
//
// No test on the size of the factors or of the sum: every factor has passed
// the pivot tests, so it is nonzero and its logarithm finite.
#include "numeric/lin_logdet.h"

#include "numeric/bits.h"
#include "numeric/lin_factor.h"
#include "platform/log.h"
#include "platform/x86.h"
#include "zobekrun/missing_value.h"

namespace zbk {

namespace {

void set_failure(logdet_result* result) {
  result->sign = 0.0;
  result->log_abs_det = from_bits(missing_value_for('M'));
}

}  // namespace

int32_t lin_logdet(double* a, logdet_result* result, int32_t n, void* work) {
  if (n < 1 || n > LIN_MAX_ORDER) {
    set_failure(result);
    return LIN_BAD_ORDER;
  }
  const lin_work_blocks w = lin_work_split(work, n);
  int32_t perm_sign = 1;
  const int32_t code = lin_factor(a, n, w.row_scale, w.row_perm, &perm_sign);
  if (code != LIN_OK) {
    set_failure(result);
    return code;
  }
  int32_t diagonal_sign = 1;
  double log_sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double u = a[w.row_perm[i] * n + i];
    log_sum = log_sum + platform_log(__builtin_fabs(u));
    if (ordered_less(u, 0.0)) diagonal_sign = -diagonal_sign;
  }
  result->log_abs_det = log_sum;
  result->sign = static_cast<double>(perm_sign * diagonal_sign);
  return LIN_OK;
}

}  // namespace zbk
