// normal_mixture_quantile.
//
// Targets tF = log p, tS = log(1 - p) (or from q). The scan evaluates the
// means in order until log F exceeds tF. Points carry (x, v, d, log F, log S)
// with v = log F, d = log f in stage 1, v = log F, d = f/F in stage 2 and
// v = log(1 - F), d = log f in stage 3.
//
// Cubic step (stage 2), with (x0, v0, d0) = A, (x1, v1, d1) = B, h = x1 - x0,
// e0 = c - x0, e1 = c - x1:
//   K   = ((d0 + d1)/3 + (v0 - v1)/h) * 6,   D = K*K - (4*d1)*d0,
//   G0  = (h*h) * (v1 - ((1/3)*d1)*h),       tau = target * (h*h),
//   G(c)  = (d1*e0^3 + d0*e1^3)/3 + G0 + (K*e1^2) * (0.5*e0 - e1/6),
//   G'(c) = (d1*e0 + K*e1)*e0 + d0*e1*e1,
// G(c)/h^2 being the cubic Hermite interpolant of v on [x0, x1]. Newton steps
// on G(c) = tau start at x0 or x1 (the side chosen from the value of G at the
// smaller stationary point), restart once from the other end when they leave
// the bracket, and take at most 30 steps per start. Powers are products
// ((e*e)*e), a product with a power is one multiplication by it, and 1/3 and
// 1/6 are multiplied in.
#include "numeric/normal/mixture_quantile.h"

#include <algorithm>
#include <cmath>

#include "numeric/bits.h"
#include "numeric/exp.h"
#include "numeric/fp_limits.h"
#include "numeric/normal/quantile.h"
#include "numeric/normal/tails.h"
#include "platform/log.h"

namespace zbk {

namespace {

constexpr double TOL = from_bits(0x3EE4F8B588E368F1);          // 1.0000000000000001e-05
constexpr double NARROW_SDS = 5.0;
constexpr int MAIN_PASSES = 40;
constexpr int NEWTON_STEPS = 30;                              // per start of the cubic step
constexpr int FALLBACK_EVALUATIONS = 40;
constexpr double CUBIC_TOL = from_bits(0x3E7AD7F29ABCAF48);    // 9.9999999999999995e-08
constexpr double CUBIC_TOL_FLOOR = from_bits(0x3F50624DD2F1A9FC);  // 0.001
constexpr double THIRD = from_bits(0x3FD5555555555555);        // 1/3
constexpr double SIXTH = from_bits(0x3FC5555555555555);        // 1/6
constexpr double SECANT_MIN = from_bits(0x3E46A09E667F3BCE);   // 1.053671212772351e-08

constexpr int NOT_A_STAGE = 1000;

// A working point: x, the matched value v, its auxiliary d, and the
// evaluation's log F and log S.
struct point {
  double x, v, d, log_cdf, log_sf;
};

// Evaluates the mixture at x and builds the point for the current stage.
// Returns 0, or the code the solver ends with.
int evaluate(normal_mixture* r, double x, point* out) {
  r->x = x;
  const int rc = normal_mixture_eval(r);
  if (rc != 0) return rc;
  out->x = x;
  out->log_cdf = r->log_cdf;
  out->log_sf = r->log_sf;
  switch (r->state) {
    case MIXTURE_STAGE_BELOW:
      out->v = r->log_cdf;
      out->d = r->log_pdf;
      return 0;
    case MIXTURE_STAGE_BRACKET:
      out->v = r->log_cdf;
      out->d = num_exp(r->log_pdf - r->log_cdf);
      return 0;
    case MIXTURE_STAGE_ABOVE:
      out->v = r->log_sf;
      out->d = r->log_pdf;
      return 0;
    default:
      return NOT_A_STAGE;
  }
}

// Exact overflow tests for the guards of the cubic step. With |v| = f * 2^e,
// f in [0.5, 1), the rounded product or quotient of the fractions has the
// same significand as the rounded product or quotient of the numbers
// themselves whenever that result is at or above the normal range, so the
// exponents tell exactly whether the operation would overflow. Neither test
// performs the operation, so neither can trap.

// True when the product a * b of finite a and b is finite.
bool product_is_finite(double a, double b) {
  if (a == 0.0 || b == 0.0) return true;
  int ea, eb, er;
  const double fa = std::frexp(std::fabs(a), &ea);
  const double fb = std::frexp(std::fabs(b), &eb);
  std::frexp(fa * fb, &er);
  return ea + eb + er <= 1024;
}

// True when the quotient n / d of finite n and nonzero finite d is finite.
bool quotient_is_finite(double n, double d) {
  if (n == 0.0) return true;
  int en, ed, er;
  const double fn = std::frexp(std::fabs(n), &en);
  const double fd = std::frexp(std::fabs(d), &ed);
  std::frexp(fn / fd, &er);
  return en - ed + er <= 1024;
}

// The stationary point (x0 - x1 * rho) / (1 - rho) into *y, or false where
// the product or the quotient would overflow or the divisor is 0.
bool stationary_point(double x0, double x1, double rho, double* y) {
  if (!product_is_finite(x1, rho)) return false;
  const double top = x0 - x1 * rho;
  const double bottom = 1.0 - rho;
  if (bottom == 0.0 || !quotient_is_finite(top, bottom)) return false;
  *y = top / bottom;
  return true;
}

// Solves G(c) = tau for the cubic Hermite interpolant of v on [a.x, b.x].
// Returns false when it gives up (see the header for the rule).
bool cubic_step(const point& a, const point& b, double target, double* result) {
  const double x0 = a.x, v0 = a.v, d0 = a.d;
  const double x1 = b.x, v1 = b.v, d1 = b.d;
  const double h = x1 - x0;
  const double k = ((d0 + d1) * THIRD + (v0 - v1) / h) * 6.0;
  const double disc = k * k - (4.0 * d1) * d0;
  const double g0 = (h * h) * (v1 - (THIRD * d1) * h);
  const double tau = target * (h * h);

  double c;
  bool side_low;
  if (disc <= 0.0) {
    c = x0;
    side_low = true;
  } else {
    // The stationary points divide by d1: give up when it is not positive,
    // or when a quotient or product on the way to them would overflow (a d1
    // just above the underflow of e^(log f - log F) makes rho astronomically
    // large) or a divisor 1 - rho is 0.
    if (!(d1 > 0.0)) return false;
    const double s = std::sqrt(disc);
    const double top1 = (s - k) * 0.5;
    const double top2 = -(k + s) * 0.5;
    if (!quotient_is_finite(top1, d1) || !quotient_is_finite(top2, d1)) return false;
    const double rho1 = top1 / d1;
    const double rho2 = top2 / d1;
    double y1, y2;
    if (!stationary_point(x0, x1, rho1, &y1) || !stationary_point(x0, x1, rho2, &y2)) return false;
    const double y = std::min(y1, y2);
    const double e0 = y - x0, e1 = y - x1;
    const double e0_3 = (e0 * e0) * e0, e1_2 = e1 * e1, e1_3 = (e1 * e1) * e1;
    const double g_y = ((d1 * e0_3 + d0 * e1_3) * THIRD + g0) + (k * e1_2) * (0.5 * e0 - e1 * SIXTH);
    side_low = tau < g_y;
    c = side_low ? x0 : x1;
  }

  bool restarted = false;
  int steps = 1;
  for (;;) {
    const double e0 = c - x0, e1 = c - x1;
    const double e0_3 = (e0 * e0) * e0, e1_2 = e1 * e1, e1_3 = (e1 * e1) * e1;
    const double num = ((d1 * e0_3 + d0 * e1_3) * THIRD + (g0 - tau)) + (k * e1_2) * (0.5 * e0 - e1 * SIXTH);
    const double slope = (d1 * e0 + k * e1) * e0 + (d0 * e1) * e1;
    // A step that would leave the finite range gives up: first the division.
    if (slope == 0.0 || !quotient_is_finite(num, slope)) return false;
    const double delta = num / slope;
    c = c - delta;
    if (CUBIC_TOL * std::max(std::fabs(c), CUBIC_TOL_FLOOR) > std::fabs(delta)) break;
    // Then the bracket test's product.
    const double off0 = c - x0, off1 = c - x1;
    if (!product_is_finite(off0, off1)) return false;
    if (off0 * off1 > 0.0) {
      if (restarted) return false;
      c = side_low ? x1 : x0;
      restarted = true;
      steps = 1;
    } else {
      ++steps;
      if (steps == NEWTON_STEPS + 1) break;
    }
  }
  *result = c;
  return true;
}

inline int sign_of(double y) { return y >= 0.0 ? 1 : -1; }

}  // namespace

int normal_mixture_quantile(normal_mixture* r) {
  const bool lower = r->mode == MIXTURE_QUANTILE_LOWER;
  if (!lower && r->mode != MIXTURE_QUANTILE_UPPER) return 1;
  const int32_t n = r->count;
  if (n <= 0) return 1;

  double target_cdf, target_sf;
  if (lower) {
    target_cdf = platform_log(r->p);
    target_sf = num_log1p(-r->p);
  } else {
    target_cdf = num_log1p(-r->q);
    target_sf = platform_log(r->q);
  }

  // Scan the means for the first whose log F lies above the target.
  r->state = MIXTURE_STAGE_BELOW;
  point c{}, prev{};
  int32_t b = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (const int rc = evaluate(r, r->means[i], &c)) return rc;
    if (c.v > target_cdf) {
      b = i;
      break;
    }
    prev = c;
  }

  point a_pt, b_pt, lo{}, hi{};
  point t = c;  // the latest evaluated point
  int32_t stage;
  if (b == 0) {
    stage = r->state = MIXTURE_STAGE_BELOW;
    r->target = target_cdf;
    b_pt = c;
    const double z = normal_quantile(lower ? r->p : r->q);
    const double x0 = lower ? r->sds[0] * z + r->means[0] : r->means[0] - z * r->sds[0];
    if (const int rc = evaluate(r, x0, &a_pt)) return rc;
    t = a_pt;
  } else if (b < 0) {
    stage = r->state = MIXTURE_STAGE_ABOVE;
    r->target = target_sf;
    a_pt = c;
    a_pt.v = a_pt.log_sf;
    const double z = normal_quantile(lower ? r->p : r->q);
    const double x0 = lower ? r->sds[n - 1] * z + r->means[n - 1] : r->means[n - 1] - z * r->sds[n - 1];
    if (const int rc = evaluate(r, x0, &b_pt)) return rc;
    t = b_pt;
  } else {
    stage = r->state = MIXTURE_STAGE_BRACKET;
    r->target = target_cdf;
    lo = prev;
    hi = c;
    lo.d = num_exp(lo.d - lo.log_cdf);
    hi.d = num_exp(hi.d - hi.log_cdf);
    const double u = r->sds[b - 1] * NARROW_SDS + lo.x;
    if (hi.x > u) {
      if (const int rc = evaluate(r, u, &t)) return rc;
      if (t.v > r->target) hi = t; else lo = t;
    }
    const double w = hi.x - NARROW_SDS * r->sds[b];
    if (w > lo.x) {
      if (const int rc = evaluate(r, w, &t)) return rc;
      if (t.v > r->target) hi = t; else lo = t;
    }
    a_pt = lo;
    b_pt = hi;
  }
  const double target = r->target;

  // Main iteration: Newton steps in the tails, the cubic step in a bracket.
  double x_prev = DBL_LARGEST;
  bool converged_main = false;
  for (int pass = 1; pass <= MAIN_PASSES; ++pass) {
    double x_new;
    if (stage == MIXTURE_STAGE_BELOW) {
      x_new = std::min(b_pt.x, a_pt.x + num_exp(a_pt.v - a_pt.d) * (target - a_pt.v));
    } else if (stage == MIXTURE_STAGE_ABOVE) {
      x_new = std::max(a_pt.x, b_pt.x - num_exp(b_pt.v - b_pt.d) * (target - b_pt.v));
    } else {
      double cubic;
      if (!cubic_step(a_pt, b_pt, target, &cubic)) break;
      x_new = std::min(hi.x, std::max(lo.x, cubic));
    }
    if (const int rc = evaluate(r, x_new, &t)) return rc;
    if (std::fabs(t.v - target) < TOL && std::fabs(x_new - x_prev) < TOL) {
      converged_main = true;
      break;
    }
    x_prev = x_new;
    if (stage == MIXTURE_STAGE_BELOW) {
      a_pt.x = t.x, a_pt.v = t.v, a_pt.d = t.d;
    } else if (stage == MIXTURE_STAGE_ABOVE) {
      b_pt.x = t.x, b_pt.v = t.v, b_pt.d = t.d;
    } else {
      if (sign_of(target - lo.v) == sign_of(target - t.v)) lo = t; else hi = t;
      a_pt = lo;
      b_pt = hi;
    }
  }
  if (converged_main) return 0;

  // Fallback: regula falsi on the working pair.
  r->x = t.x;
  if (std::fabs(t.v - target) < TOL) return 0;
  int k = 0;
  for (;;) {
    if (std::fabs(a_pt.x - b_pt.x) < TOL) break;
    if (k >= FALLBACK_EVALUATIONS) return 1;
    double x;
    if (std::fabs(b_pt.v - a_pt.v) > SECANT_MIN) {
      x = a_pt.x + ((b_pt.x - a_pt.x) * (target - a_pt.v)) / (b_pt.v - a_pt.v);
    } else {
      x = (b_pt.x + a_pt.x) * 0.5;
    }
    if (const int rc = evaluate(r, x, &t)) return rc;
    if (target > t.v) a_pt = t; else b_pt = t;
    ++k;
    if (std::fabs(t.v - target) < TOL) break;
  }
  if (k >= FALLBACK_EVALUATIONS) return 1;
  return std::fabs(t.v - target) < TOL ? 0 : 1;
}

}  // namespace zbk
