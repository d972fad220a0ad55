// normal_quantile: a rational approximation in two ranges of
//   t = sqrt(-2 log q) - sqrt(2 ln 2),   q = min(p, 1 - p),
// so that t = 0 at q = 0.5:
//   q > 0.01:   z = t * P(t)/Q(t)         (degree 7 over degree 7, Q(0) = 1)
//   q <= 0.01:  z = (t * R(u)) / S(u)     (u = 1/t, degree 8 over monic degree 7)
// and z is negated in the lower half (p <= 0.5, so p = 0.5 gives -0).
// Below p = 1e-16 the start z = -sqrt(-2 log p) is refined by Newton steps
// on log Phi(z) = log p, z <- z - r * e^(log Phi - log phi), until the residual
// r before the step is below 1e-12 |log p|, at most 30 evaluations.
#include "numeric/normal/quantile.h"

#include <cmath>

#include "numeric/bits.h"
#include "numeric/exp.h"
#include "numeric/normal/tails.h"
#include "platform/log.h"

namespace zbk {

namespace {

constexpr double TAIL_FROM = from_bits(0x3C9CD2B297D889BC);        // 9.9999999999999998e-17 (1e-16)
constexpr double SQRT_2LN2 = from_bits(0x3FF2D6ABE44AFC43);        // 1.1774100225154747
constexpr double CENTRAL_ABOVE = from_bits(0x3F847AE147AE147B);    // 0.01
constexpr double TAIL_TOL = from_bits(0x3D719799812DEA11);         // 9.9999999999999998e-13 (1e-12)
constexpr double TAIL_LAST_START = from_bits(0x5FF0000000000087);  // 1.3407807929942999e154
constexpr int TAIL_BUDGET = 30;

// Central range, q > 0.01.
constexpr double A[8] = {
    from_bits(0x3FF79C5282F43940),  // 1.4756646266356057
    from_bits(0x400E9F4F44D9B701),  // 3.8277879122678091
    from_bits(0x400F69871A84236C),  // 3.9265272208762578
    from_bits(0x40006B60004DC915),  // 2.0524292014826053
    from_bits(0x3FE2E656BE889B2C),  // 0.59061753476712431
    from_bits(0x3FB8260AB012A4C8),  // 0.094330471025972362
    from_bits(0x3F7FBC61D063F4AB),  // 0.007748014532123519
    from_bits(0x3F2F43107E9B6B70),  // 0.00023850990628812184
};
constexpr double B[8] = {
    1.0,
    from_bits(0x4006105AD48332B7),  // 2.7579857447184071
    from_bits(0x400827892FE6D9A4),  // 3.0193046324086072
    from_bits(0x3FFAF7582DDD6A5C),  // 1.6853868285749263
    from_bits(0x3FE07F62476EE14F),  // 0.51554979278356849
    from_bits(0x3FB6355329960528),  // 0.086751172688327771
    from_bits(0x3F7E9B0DED1CA236),  // 0.0074720901482483917
    from_bits(0x3F2F419D8B27CE47),  // 0.00023846672191006805
};
// Tail range, q <= 0.01, in u = 1/t.
constexpr double C[9] = {
    from_bits(0x3EED24BE68DBC5F8),  // 1.3896718225467155e-05
    from_bits(0x3F50463E026A6BAE),  // 0.00099330955132502117
    from_bits(0x3F95D57F398BE321),  // 0.021322238814693088
    from_bits(0x3FC93B2DBA9506C3),  // 0.19711848841148169
    from_bits(0x3FED7762F5F669F1),  // 0.92082355536996208
    from_bits(0x40026B7E3EA65323),  // 2.3024868864544188
    from_bits(0x40077AB3DE44F3D4),  // 2.9349133839409465
    from_bits(0x3FF79C50E043DB7A),  // 1.4756630668977935
    from_bits(0x3E8E0509F30BD440),  // 2.2366406817573622e-07
};
constexpr double D[7] = {
    from_bits(0x3EED24939269BECD),  // 1.389640654034189e-05
    from_bits(0x3F50020DD5B2BFB9),  // 0.00097705222178133392
    from_bits(0x3F94BDEA5A05BCFE),  // 0.020255719894916695
    from_bits(0x3FC6BA26C832989B),  // 0.17755589270854419
    from_bits(0x3FE8EA0FAB0C3F3B),  // 0.77857192428380217
    from_bits(0x3FFD1CB2F0C444A2),  // 1.8195065884540687
    from_bits(0x4001392C0E23436E),  // 2.152916059924272
};

double far_tail(double p) {
  const double log_p = platform_log(p);
  double z = -std::sqrt(-2.0 * log_p);
  const double tol = TAIL_TOL * __builtin_fabs(log_p);
  double last = TAIL_LAST_START;  // log Phi at the previous evaluation
  int k = 0;
  while (__builtin_fabs(last - log_p) >= tol) {
    if (k == TAIL_BUDGET) return NORMAL_QUANTILE_TAIL_FAILED;
    ++k;
    double log_lower, log_upper, log_density;
    if (normal_log_tails(z, &log_lower, &log_upper, &log_density) != 0) return NORMAL_QUANTILE_TAIL_FAILED;
    last = log_lower;
    const double r = log_lower - log_p;
    z = z - r * num_exp(log_lower - log_density);
  }
  // The residual before the last step met the tolerance: a residual first met
  // at the last evaluation of the budget still counts as a failure.
  return k < TAIL_BUDGET ? z : NORMAL_QUANTILE_TAIL_FAILED;
}

}  // namespace

double normal_quantile(double p) {
  if (p == 0.0) return NORMAL_QUANTILE_AT_ZERO;
  if (p == 1.0) return NORMAL_QUANTILE_AT_ONE;
  if (p < TAIL_FROM) return far_tail(p);
  const bool upper = p > 0.5;
  const double q = upper ? 1.0 - p : p;
  const double t = std::sqrt(-2.0 * platform_log(q)) - SQRT_2LN2;
  double z;
  if (q > CENTRAL_ABOVE) {
    const double num = A[0] + t * (A[1] + t * (A[2] + t * (A[3] + t * (A[4] + t * (A[5] + t * (A[6] + t * A[7]))))));
    const double den = B[0] + t * (B[1] + t * (B[2] + t * (B[3] + t * (B[4] + t * (B[5] + t * (B[6] + t * B[7]))))));
    z = t * (num / den);
  } else {
    const double u = 1.0 / t;
    const double num =
        C[0] + u * (C[1] + u * (C[2] + u * (C[3] + u * (C[4] + u * (C[5] + u * (C[6] + u * (C[7] + u * C[8])))))));
    const double den = D[0] + u * (D[1] + u * (D[2] + u * (D[3] + u * (D[4] + u * (D[5] + u * (D[6] + u))))));
    z = (t * num) / den;
  }
  return upper ? z : -z;
}

}  // namespace zbk
