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

constexpr double TOL = from_bits(0x3EE4F8B588E368F1);  // 1.0000000000000001e-05
constexpr double NARROW_SDS = 5.0;
constexpr int MAIN_PASSES = 40;
constexpr int NEWTON_STEPS = 30;  // per start of the cubic step
constexpr int FALLBACK_EVALUATIONS = 40;
constexpr double CUBIC_TOL = from_bits(0x3E7AD7F29ABCAF48);        // 9.9999999999999995e-08
constexpr double CUBIC_TOL_FLOOR = from_bits(0x3F50624DD2F1A9FC);  // 0.001
constexpr double THIRD = from_bits(0x3FD5555555555555);            // 1/3
constexpr double SIXTH = from_bits(0x3FC5555555555555);            // 1/6
constexpr double SECANT_MIN = from_bits(0x3E46A09E667F3BCE);       // 1.053671212772351e-08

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
    default: return NOT_A_STAGE;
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

// The solver's working state from the start of its stage on.
struct solver_state {
  int32_t stage;  // MIXTURE_STAGE_BELOW, _BRACKET or _ABOVE
  double target;  // the value matched: log F, or log(1 - F) in stage 3
  point a, b;     // the working pair: in stages 1 and 3 the Newton point and
                  // the mean it is kept to, in stage 2 the bracket's ends
  point lo, hi;   // stage 2: the bracket, lo below the target and hi above
  point t;        // the point evaluated last
};

// Scans the means in order for the first whose log F lies above target_cdf:
// *first is its index, or -1 when there is none; *at is the point evaluated
// last (at that mean, or at the last mean) and *before the one before it.
// Returns 0, or the code the solver ends with.
int scan_means(normal_mixture* r, int32_t n, double target_cdf, point* at, point* before, int32_t* first) {
  r->state = MIXTURE_STAGE_BELOW;
  *first = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (const int rc = evaluate(r, r->means[i], at)) return rc;
    if (at->v > target_cdf) {
      *first = i;
      return 0;
    }
    *before = *at;
  }
  return 0;
}

// The quantile of the first (lower) or the last (upper) component: the start
// of the Newton steps in stages 1 and 3.
double component_quantile(const normal_mixture* r, bool lower, int32_t i) {
  const double z = normal_quantile(lower ? r->p : r->q);
  return lower ? r->sds[i] * z + r->means[i] : r->means[i] - z * r->sds[i];
}

// Stage 1, the target below the first mean: Newton steps on log F from the
// quantile of the first component, capped at the first mean (first_mean, the
// point the scan ended at). Returns 0, or the code the solver ends with.
int start_below(normal_mixture* r, bool lower, const point& first_mean, double target_cdf, solver_state* s) {
  s->stage = r->state = MIXTURE_STAGE_BELOW;
  r->target = target_cdf;
  s->b = first_mean;
  if (const int rc = evaluate(r, component_quantile(r, lower, 0), &s->a)) return rc;
  s->t = s->a;
  return 0;
}

// Stage 3, the target above the last mean: Newton steps on log(1 - F) from
// the quantile of the last component, kept at or above the last mean
// (last_mean, the point the scan ended at).
int start_above(normal_mixture* r, bool lower, int32_t n, const point& last_mean, double target_sf, solver_state* s) {
  s->stage = r->state = MIXTURE_STAGE_ABOVE;
  r->target = target_sf;
  s->a = last_mean;
  s->a.v = s->a.log_sf;
  if (const int rc = evaluate(r, component_quantile(r, lower, n - 1), &s->b)) return rc;
  s->t = s->b;
  return 0;
}

// Stage 2, the target between the means first - 1 (below) and first (above):
// the bracket is narrowed by a point NARROW_SDS standard deviations inside
// each end, then the cubic steps work on it.
int start_bracket(normal_mixture* r, int32_t first, const point& below, const point& above, double target_cdf,
                  solver_state* s) {
  s->stage = r->state = MIXTURE_STAGE_BRACKET;
  r->target = target_cdf;
  s->lo = below;
  s->hi = above;
  s->lo.d = num_exp(s->lo.d - s->lo.log_cdf);
  s->hi.d = num_exp(s->hi.d - s->hi.log_cdf);
  const double u = r->sds[first - 1] * NARROW_SDS + s->lo.x;
  if (s->hi.x > u) {
    if (const int rc = evaluate(r, u, &s->t)) return rc;
    if (s->t.v > r->target) s->hi = s->t;
    else s->lo = s->t;
  }
  const double w = s->hi.x - NARROW_SDS * r->sds[first];
  if (w > s->lo.x) {
    if (const int rc = evaluate(r, w, &s->t)) return rc;
    if (s->t.v > r->target) s->hi = s->t;
    else s->lo = s->t;
  }
  s->a = s->lo;
  s->b = s->hi;
  return 0;
}

// Main iteration: Newton steps in the tails, the cubic step in a bracket, for
// up to MAIN_PASSES passes. *converged tells whether a pass met both
// tolerances. Returns 0, or the code the solver ends with.
int iterate(normal_mixture* r, solver_state* s, bool* converged) {
  const double target = s->target;
  double x_prev = DBL_LARGEST;
  *converged = false;
  for (int pass = 1; pass <= MAIN_PASSES; ++pass) {
    double x_new;
    if (s->stage == MIXTURE_STAGE_BELOW) {
      x_new = std::min(s->b.x, s->a.x + num_exp(s->a.v - s->a.d) * (target - s->a.v));
    } else if (s->stage == MIXTURE_STAGE_ABOVE) {
      x_new = std::max(s->a.x, s->b.x - num_exp(s->b.v - s->b.d) * (target - s->b.v));
    } else {
      double cubic;
      if (!cubic_step(s->a, s->b, target, &cubic)) return 0;
      x_new = std::min(s->hi.x, std::max(s->lo.x, cubic));
    }
    if (const int rc = evaluate(r, x_new, &s->t)) return rc;
    const point& t = s->t;
    if (std::fabs(t.v - target) < TOL && std::fabs(x_new - x_prev) < TOL) {
      *converged = true;
      return 0;
    }
    x_prev = x_new;
    if (s->stage == MIXTURE_STAGE_BELOW) {
      s->a.x = t.x, s->a.v = t.v, s->a.d = t.d;
    } else if (s->stage == MIXTURE_STAGE_ABOVE) {
      s->b.x = t.x, s->b.v = t.v, s->b.d = t.d;
    } else {
      if (sign_of(target - s->lo.v) == sign_of(target - t.v)) s->lo = t;
      else s->hi = t;
      s->a = s->lo;
      s->b = s->hi;
    }
  }
  return 0;
}

// Fallback: regula falsi on the working pair, starting from the point
// evaluated last, for at most FALLBACK_EVALUATIONS evaluations.
int regula_falsi(normal_mixture* r, solver_state* s) {
  const double target = s->target;
  r->x = s->t.x;
  if (std::fabs(s->t.v - target) < TOL) return 0;
  int k = 0;
  for (;;) {
    if (std::fabs(s->a.x - s->b.x) < TOL) break;
    if (k >= FALLBACK_EVALUATIONS) return 1;
    double x;
    if (std::fabs(s->b.v - s->a.v) > SECANT_MIN) {
      x = s->a.x + ((s->b.x - s->a.x) * (target - s->a.v)) / (s->b.v - s->a.v);
    } else {
      x = (s->b.x + s->a.x) * 0.5;
    }
    if (const int rc = evaluate(r, x, &s->t)) return rc;
    if (target > s->t.v) s->a = s->t;
    else s->b = s->t;
    ++k;
    if (std::fabs(s->t.v - target) < TOL) break;
  }
  if (k >= FALLBACK_EVALUATIONS) return 1;
  return std::fabs(s->t.v - target) < TOL ? 0 : 1;
}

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

  point at{}, before{};
  int32_t first;
  if (const int rc = scan_means(r, n, target_cdf, &at, &before, &first)) return rc;

  solver_state s{};
  s.t = at;
  int rc;
  if (first == 0) {
    rc = start_below(r, lower, at, target_cdf, &s);
  } else if (first < 0) {
    rc = start_above(r, lower, n, at, target_sf, &s);
  } else {
    rc = start_bracket(r, first, before, at, target_cdf, &s);
  }
  if (rc != 0) return rc;
  s.target = r->target;

  bool converged = false;
  if (const int code = iterate(r, &s, &converged)) return code;
  if (converged) return 0;
  return regula_falsi(r, &s);
}

}  // namespace zbk
