// num_exp: Cody and Waite's exponential for precisions up to 60 bits, with a
// one-constant argument reduction.
//
// Method: k = nearest integer to x*log2(e) (halves away from zero, the product
// rounded first); g = k*(-ln 2) + x; e^g/2 = 0.5 + g*P(g^2) / (Q(g^2) - g*P(g^2));
// e^x = (e^g/2) * 2^(k+1), the scaling done on the exponent field.
// Special cases: above 709.78271289339 an explicit overflow raise (if resumed,
// the overflowing scaling step follows); below -708.3964185 +0 without an
// underflow condition; |x| < 2.710505e-20 exactly 1; a NaN traps at the first
// comparison (where invalid operations do not trap, the result is a NaN).
// Accuracy: num_exp(-1) and num_exp(0.5) are correctly rounded, num_exp(1) is
// one ulp above; ln 2 enters as one rounded constant, so the error grows with |k|.
#include "numeric/exp.h"

#include "numeric/bits.h"
#include "numeric/exp_coefficients.h"
#include "numeric/fp_limits.h"
#include "platform/fault.h"
#include "platform/x86.h"

namespace zbk {

namespace {

constexpr double LOG2_E = EXP_LOG2_E;
constexpr double MINUS_LN2 = EXP_MINUS_LN2;
constexpr double P0 = EXP_P0;
constexpr double P1 = EXP_P1;
constexpr double P2 = EXP_P2;
constexpr double Q0 = EXP_Q0;
constexpr double Q1 = EXP_Q1;
constexpr double Q2 = EXP_Q2;

}  // namespace

double scale_pow2(double x, int32_t n) {
  const uint64_t bits = as_bits(x);
  if (bits == 0) n = 0;
  const uint32_t field = static_cast<uint32_t>(bits >> 52) & 0x7FFu;
  // E' = E + n in 32-bit wrap-around arithmetic, done unsigned.
  const int32_t shifted = static_cast<int32_t>(field + static_cast<uint32_t>(n));
  if (shifted >= 2047) return force_overflow();
  if (shifted <= 0) return 0.0;
  const uint64_t kept = bits & UINT64_C(0x800FFFFFFFFFFFFF);
  return from_bits(kept | (static_cast<uint64_t>(shifted) << 52));
}

double num_exp(double x) {
  if (x > EXP_OVERFLOW_BOUND) {
    fault_raise(FAULT_FLT_OVERFLOW);
    // A handler resumed the raise: the result overflows in the scaling step
    // (+inf with the overflow condition, a trap under the module control
    // state), as it would from the steps below for every argument up to
    // about 1.49e9, and beyond that too, where k would no longer fit in 32
    // bits and the steps would give an invalid conversion and a wrong value.
    return scale_pow2(1.0, 1024);
  }
  if (x < EXP_UNDERFLOW_BOUND) return 0.0;
  const double ax = __builtin_fabs(x);
  if (ax < EXP_TINY) return 1.0;
  // Only reached by a NaN where invalid operations do not trap (under the
  // module control state the first comparison has trapped): a NaN result,
  // not the +0 that the steps would make of it.
  if (x != x) return x + x;
  int32_t k = truncate_to_int32(ax * LOG2_E + 0.5);
  if (x < 0.0) k = static_cast<int32_t>(0u - static_cast<uint32_t>(k));
  const double g = static_cast<double>(k) * MINUS_LN2 + x;
  const double z = g * g;
  const double gp = ((P2 * z + P1) * z + P0) * g;
  const double q = ((Q2 * z + Q1) * z + Q0) - gp;
  const double r = 0.5 + gp / q;
  return scale_pow2(r, static_cast<int32_t>(static_cast<uint32_t>(k) + 1u));
}

}  // namespace zbk
