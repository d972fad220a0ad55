// EWMAARL: the run length of a two-sided EWMA chart by the Nystrom method on
// the 24-point Gauss-Legendre rule, and the Shewhart chart in closed form.
//
// Order of work:
//   1. the result is preset to the ordinary missing value;
//   2. missing arguments (all exponent bits set, tested on the bit pattern so a
//      NaN raises nothing) end the call with RC_MISSING, slot by slot;
//   3-5. near-zero values and a weight within rounding of 1 are snapped, then
//      the domains are checked, flagging at most one slot;
//   6. lambda = 1: 1/D with D = (2 - Phi(k - delta)) - Phi(delta + k);
//   7-10. otherwise the nodes are scaled to [-h, h], the Nystrom system is
//      built and solved;
//   11. L(0) = 1 + (1/lambda) sum_j phi(y_j/lambda - delta) v_j L_j, summed in
//      two partial sums over even and odd j;
//   12. an ARL below 1 (the 24-node rule is too coarse for the design) is
//      reported as missing.
// Every formula is evaluated in the grouping written, one rounded double
// operation at a time. Floating-point faults (overflow for extreme arguments)
// are not caught: they reach the host.
#include "ewma/ewma_arl.h"

#include <cmath>
#include <cstring>

#include "ewma/ewma_assembly.h"
#include "numeric/erf.h"
#include "numeric/exp.h"
#include "numeric/lin_solve.h"

namespace zbk {

namespace {

static_assert(ARL_SCRATCH_WORK - ARL_SCRATCH_MATRIX == ARL_NODES * ARL_NODES);
static_assert((ARL_SCRATCH_RHS - ARL_SCRATCH_WORK) * 8 >= lin_work_bytes(ARL_NODES));
static_assert(ARL_SCRATCH_DOUBLES == ARL_SCRATCH_WEIGHTS + ARL_NODES);

// Argument slot i (1-based) of a frame: 16 bytes at offset 40 + 16*(i-1).
inline argument_slot* slot(call_frame* frame, int i) {
  return reinterpret_cast<argument_slot*>(reinterpret_cast<unsigned char*>(frame) + 40 + 16 * (i - 1));
}

inline uint64_t read_bits(const double* p) {
  uint64_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}

inline void write_bits(double* p, uint64_t u) { std::memcpy(p, &u, sizeof u); }

}  // namespace

double normal_density(double z) {
  const double e = (-0.5 * z) * z;
  if (e < EXP_FLOOR) return 0.0;
  return num_exp(e) / SQRT_2PI;
}

void ewma_build_system(double delta, double lambda, double k, double* scratch) {
  ewma_build_system_with(delta, lambda, k, scratch, ewma_assembly_default());
}

double ewma_run_length(const double* scratch, double delta, double lambda) {
  return ewma_run_length_with(scratch, delta, lambda, ewma_assembly_default());
}

int64_t ewma_arl(call_frame* frame, double* result) {
  // 1. Every exit but success leaves the ordinary missing value.
  write_bits(result, MISSING_ORDINARY);

  // 2-3. Missing arguments, slot by slot; a slot after a missing one is not read.
  uint64_t arg_bits[3];
  for (int i = 0; i < 3; ++i) {
    arg_bits[i] = read_bits(slot(frame, i + 1)->value_ptr);
    if (exponent_all_ones(arg_bits[i])) return RC_MISSING;
  }
  double delta = from_bits(arg_bits[0]);
  double lambda = from_bits(arg_bits[1]);
  double k = from_bits(arg_bits[2]);

  // 4. Snapping, in this order.
  if (std::fabs(delta) < ARL_TOL) delta = 0.0;
  if (std::fabs(lambda) < ARL_TOL) lambda = 0.0;
  if (std::fabs(k) < ARL_TOL) k = 0.0;
  if (std::fabs(1.0 - lambda) < ARL_TOL) lambda = 1.0;

  // 5. Domains: the first failure flags its slot and ends the call.
  int invalid = 0;
  if (delta < 0.0) {
    invalid = 1;
  } else if (lambda <= 0.0 || lambda > 1.0) {
    invalid = 2;
  } else if (k <= 0.0) {
    invalid = 3;
  }
  if (invalid != 0) {
    slot(frame, invalid)->arg_flags |= ARG_INVALID;
    return RC_INVALID_ARG;
  }

  // 6. The Shewhart chart.
  const double d = 1.0 - lambda;
  if (std::fabs(d) < ARL_TOL) {
    const double denominator = (2.0 - normal_cdf(k - delta)) - normal_cdf(delta + k);
    if (denominator > ARL_TOL) {
      *result = 1.0 / denominator;
      return RC_OK;
    }
    return RC_MISSING;
  }

  // 7-9. The Nystrom system; 10. its solution.
  double scratch[ARL_SCRATCH_DOUBLES];
  ewma_build_system(delta, lambda, k, scratch);
  double* const b = scratch + ARL_SCRATCH_RHS;
  if (lin_solve(scratch + ARL_SCRATCH_MATRIX, b, ARL_NODES, 1, scratch + ARL_SCRATCH_WORK, LIN_FACTOR_SOLVE) != LIN_OK) {
    return RC_MISSING;
  }

  // 11. The run length from the start value 0.
  const double arl = ewma_run_length(scratch, delta, lambda);

  // 12. A run length counts the observations up to and including the signal,
  // so it is at least 1; a smaller value means the 24-node rule is too coarse
  // for these arguments (it can even be negative).
  if (arl < 1.0) return RC_MISSING;
  *result = arl;
  return RC_OK;
}

}  // namespace zbk
