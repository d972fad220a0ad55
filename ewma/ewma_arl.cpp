// The run length behind EWMAARL: a two-sided EWMA chart by the Nystrom
// method on the 24-point Gauss-Legendre rule, and the Shewhart chart in
// closed form.
//
// Order of work (steps 1 and 2, the result preset and the slot-by-slot
// reading, are the catalogue function's, module/ewma_arl_function.cpp):
//   3. missing arguments (all exponent bits set, tested on the bit pattern so
//      a NaN raises nothing) end the computation, in argument order;
//   4-5. near-zero values and a weight within rounding of 1 are snapped, then
//      the domains are checked, naming at most one argument;
//   6. lambda = 1: 1/D with D = (2 - Phi(k - delta)) - Phi(delta + k);
//   7-10. otherwise the nodes are scaled to [-h, h], the Nystrom system is
//      built and solved;
//   11. L(0) = 1 + (1/lambda) sum_j phi(y_j/lambda - delta) v_j L_j, summed in
//      two partial sums over even and odd j;
//   12. an ARL below 1 (the 24-node rule is too coarse for the design) is
//      reported as such, and so is one below 1 + p/2 where the first point
//      stays inside the limits with a probability p of at least 1/64 (the
//      catalogue function makes both a missing value).
// Every formula is evaluated in the grouping written, one rounded double
// operation at a time. Floating-point faults (overflow for extreme arguments)
// are not caught: they reach the host.
#include "ewma/ewma_arl.h"

#include <cmath>

#include "ewma/ewma_assembly.h"
#include "numeric/exp.h"
#include "numeric/lin_solve.h"
#include "numeric/normal_cdf.h"

namespace zbk {

namespace {

static_assert(ARL_SCRATCH_WORK - ARL_SCRATCH_MATRIX == ARL_NODES * ARL_NODES);
static_assert((ARL_SCRATCH_RHS - ARL_SCRATCH_WORK) * 8 >= lin_work_bytes(ARL_NODES));
static_assert(ARL_SCRATCH_DOUBLES == ARL_SCRATCH_WEIGHTS + ARL_NODES);

// 1/64: from this probability of the first point staying inside on, a run
// length below 1 + p/2 is taken as impossible.
constexpr double INSIDE_FIRST_MIN = 0x1p-6;  // 0.015625

// Whether a run length of step 11 that passed the test against 1 can belong
// to the chart. The first point stays inside its limits, from the start value
// 0, with probability p = Phi(u - delta) - Phi(-u - delta), u = h/lambda; the
// run length is then at least 1 + p. Where every density of the final sum is
// below the rounding of 1 (very wide limits, a tiny weight) the 24-node sum
// gives exactly 1 although p is about 1 and the true run length astronomical.
// Such a value is rejected where p >= 1/64 and the value is below 1 + p/2.
// For a smaller p the rule's value may fall below 1 + p/2 and still be right
// to better than 1e-6 ((78.39, 0.01, 10) gives 1 + 1.55e-14 against about
// 1 + 3.2e-14), so it is kept.
//
// No fault here where steps 7 to 11 had none: h is step 7's product again.
// Step 11 formed z_23 = y_23/lambda - delta, with y_23 = -0.995187219997021 h,
// and squared it without overflow, so h/lambda + delta < 1.9e154 * 1.005:
// u, u - delta and -u - delta are finite, normal_cdf faults for no finite
// argument, p and 1 + p/2 lie in [-1, 2] (p/2 may underflow, silently), and
// the ordered comparisons see finite values only.
bool ewma_run_length_possible(double arl, double delta, double lambda, double k) {
  const double h = k * std::sqrt(lambda / (2.0 - lambda));
  const double u = h / lambda;
  const double p = normal_cdf(u - delta) - normal_cdf(-u - delta);
  return !(p >= INSIDE_FIRST_MIN && arl < 1.0 + 0.5 * p);
}

}  // namespace

void ewma_build_system(double delta, double lambda, double k, double* scratch) {
  ewma_build_system_with(delta, lambda, k, scratch, ewma_assembly_default());
}

double ewma_run_length(const double* scratch, double delta, double lambda) {
  return ewma_run_length_with(scratch, delta, lambda, ewma_assembly_default());
}

ewma_arl_status ewma_arl_value(double delta, double lambda, double k, double* arl) {
  // 3. Missing arguments, in argument order.
  if (exponent_all_ones(as_bits(delta)) || exponent_all_ones(as_bits(lambda)) || exponent_all_ones(as_bits(k))) {
    return EWMA_ARL_MISSING_ARG;
  }

  // 4. Snapping, in this order.
  if (std::fabs(delta) < ARL_TOL) delta = 0.0;
  if (std::fabs(lambda) < ARL_TOL) lambda = 0.0;
  if (std::fabs(k) < ARL_TOL) k = 0.0;
  if (std::fabs(1.0 - lambda) < ARL_TOL) lambda = 1.0;

  // 5. Domains: the first failure names its argument.
  if (delta < 0.0) return EWMA_ARL_INVALID_DELTA;
  if (lambda <= 0.0 || lambda > 1.0) return EWMA_ARL_INVALID_LAMBDA;
  if (k <= 0.0) return EWMA_ARL_INVALID_K;

  // 6. The Shewhart chart.
  const double d = 1.0 - lambda;
  if (std::fabs(d) < ARL_TOL) {
    const double denominator = (2.0 - normal_cdf(k - delta)) - normal_cdf(delta + k);
    if (denominator > ARL_TOL) {
      *arl = 1.0 / denominator;
      return EWMA_ARL_OK;
    }
    return EWMA_ARL_NO_SIGNAL;
  }

  // 7-9. The Nystrom system; 10. its solution.
  double scratch[ARL_SCRATCH_DOUBLES];
  ewma_build_system(delta, lambda, k, scratch);
  double* const b = scratch + ARL_SCRATCH_RHS;
  if (lin_solve(scratch + ARL_SCRATCH_MATRIX, b, ARL_NODES, 1, scratch + ARL_SCRATCH_WORK, LIN_FACTOR_SOLVE) !=
      LIN_OK) {
    return EWMA_ARL_SINGULAR;
  }

  // 11. The run length from the start value 0.
  const double value = ewma_run_length(scratch, delta, lambda);

  // 12. A run length counts the observations up to and including the signal,
  // so it is at least 1; a smaller value means the 24-node rule is too coarse
  // for these arguments (it can even be negative). It is also at least 1 + p
  // when the first point stays inside with probability p.
  if (value < 1.0) return EWMA_ARL_BELOW_ONE;
  if (!ewma_run_length_possible(value, delta, lambda, k)) return EWMA_ARL_IMPOSSIBLE;
  *arl = value;
  return EWMA_ARL_OK;
}

}  // namespace zbk
