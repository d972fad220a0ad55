// Normal tail routines.
//
// mills_ratio: below 5, 1/phi(x) = e^(x*x/2 + ln sqrt(2 pi)) times Phi(-x);
// from 5 on, Laplace's continued fraction
//   R(x) = 1/(x + 1/(x + 2/(x + 3/(x + ...))))
// in u = 1/x, v = u*u, forward by the three-term recurrence
//   A(k) = A(k-1) + c*A(k-2), B(k) = B(k-1) + c*B(k-2), c = k*v,
// with A(-1) = 0, A(0) = u, B(-1) = B(0) = 1, convergents m(k) = A(k)/B(k),
// stopping when |m(k) - m(k-1)| <= tol * m(k). c is kept as a running sum of
// v. At x = 5 the fraction stops at the 24th convergent, at 1e10 at the first.
//
// num_log1p: for |x| <= 1/32, with s = x/(2 + x) and u = 2s, w = u*u,
//   log(1 + x) = log((1 + s)/(1 - s)) = u + u^3 * (C1 + C2*w) / (1 + D1*w),
// the rational function standing for the series 1/12 + w/80 + ...
//
// normal_log_tails: log phi(x) = (-0.5*x)*x - ln sqrt(2 pi); t = log Q(|x|) from
// the Mills ratio (|x| >= 5) or from erfc(|x|/sqrt 2)/2 (|x| < 5, where only
// the small and middle ranges of erfc occur); the other tail is log1p(-e^t).
#include "numeric/normal/tails.h"

#include "numeric/erf_ranges.h"
#include "numeric/exp.h"
#include "numeric/normal_cdf.h"
#include "platform/log.h"

namespace zbk {

namespace {

constexpr double MILLS_CF_FROM = 5.0;
constexpr double MILLS_DIRECT_FULL = -10.0;          // below: Phi(-x) taken as 1
constexpr double MILLS_TOL = 0x1.4000000000002p-51;  // 5.5511151231257847e-16  0x3CC4000000000002
constexpr int MILLS_BUDGET = 101;                    // convergents m(1) .. m(101)
constexpr int MILLS_LAST_ACCEPTED = 100;             // a stop at k <= 100 succeeds

constexpr double LOG1P_DIRECT = 0x1p-5;             // 1/32 = 0.03125
constexpr double LOG1P_C1 = 0x1.5555555555599p-4;   // 0.083333333333334272   0x3FB5555555555599
constexpr double LOG1P_C2 = -0x1.381ec323585f1p-9;  // -0.0023812878804825234 0xBF6381EC323585F1
constexpr double LOG1P_D1 = -0x1.6db8f7c275aa3p-3;  // -0.17857545435136499   0xBFC6DB8F7C275AA3

constexpr double TAILS_MILLS_FROM = 5.0;

}  // namespace

int mills_ratio(double x, double* result) {
  if (x >= MILLS_CF_FROM) {
    const double u = 1.0 / x;
    const double v = u * u;
    double a_prev = 0.0, a_cur = u;  // A(k-2), A(k-1)
    double b_prev = 1.0, b_cur = 1.0;
    double m_prev = u;
    double c = v;
    for (int k = 1; k <= MILLS_BUDGET; ++k) {
      const double a_next = a_cur + c * a_prev;
      const double b_next = b_cur + c * b_prev;
      const double m = a_next / b_next;
      if (__builtin_fabs(m - m_prev) <= MILLS_TOL * m) {
        *result = m;
        return k <= MILLS_LAST_ACCEPTED ? 0 : 1;
      }
      a_prev = a_cur;
      a_cur = a_next;
      b_prev = b_cur;
      b_cur = b_next;
      m_prev = m;
      c = c + v;
    }
    *result = m_prev;
    return 1;
  }
  double r = num_exp((0.5 * x) * x + NORMAL_LN_SQRT_2PI);
  if (x >= MILLS_DIRECT_FULL) r = r * normal_cdf(-x);
  *result = r;
  return 0;
}

double num_log1p(double x) {
  if (__builtin_fabs(x) > LOG1P_DIRECT) return platform_log(1.0 + x);
  const double u = x / (0.5 * x + 1.0);
  const double w = u * u;
  const double num = LOG1P_C2 * w + LOG1P_C1;
  const double den = 1.0 + LOG1P_D1 * w;
  const double quotient = num / den;
  return u + quotient * (w * u);
}

int normal_log_tails(double x, double* log_lower, double* log_upper, double* log_density) {
  const double log_phi = (-0.5 * x) * x - NORMAL_LN_SQRT_2PI;
  *log_density = log_phi;
  const double a = __builtin_fabs(x);
  double t;  // log Q(a), the smaller tail
  if (a >= TAILS_MILLS_FROM) {
    double r;
    if (mills_ratio(a, &r) != 0) return 1;
    t = platform_log(r) + log_phi;
  } else {
    const double z = ERF_INV_SQRT2 * a;
    const double e = z > ERF_SMALL_BOUND ? erfc_middle_range(z) : 1.0 - erf_small_range(z);
    t = platform_log(0.5 * e);
  }
  if (x > 0.0) {
    *log_upper = t;
    *log_lower = num_log1p(-num_exp(t));
  } else {
    *log_lower = t;
    *log_upper = num_log1p(-num_exp(t));
  }
  return 0;
}

}  // namespace zbk
