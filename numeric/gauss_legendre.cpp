// Gauss-Legendre nodes and weights: Newton's method on the Legendre
// recurrences in double finds each root, then one evaluation of the
// recurrences in double-double arithmetic at that root gives the last Newton
// step and the weight (see numeric/gauss_legendre.h).
#include "numeric/gauss_legendre.h"
#include "numeric/gauss_legendre_table.h"

#include <cmath>

namespace zbk {

namespace {

constexpr double PI = 0x1.921fb54442d18p+1;   // 3.141592653589793
constexpr double SPLITTER = 0x1.0000002p+27;  // 134217729 = 2^27 + 1, Dekker's splitting constant

// Double-double arithmetic by error-free transformations (Knuth's two-sum,
// Dekker's split and product), each a fixed sequence of rounded double
// operations: no fused multiply-add is needed or allowed.
struct dd {
  double hi;
  double lo;
};

dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

dd quick_two_sum(double a, double b) {  // |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

dd two_prod(double a, double b) {
  const double p = a * b;
  const double ta = SPLITTER * a;
  const double ah = ta - (ta - a);
  const double al = a - ah;
  const double tb = SPLITTER * b;
  const double bh = tb - (tb - b);
  const double bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

dd add(dd a, dd b) {
  const dd s = two_sum(a.hi, b.hi);
  const dd t = two_sum(a.lo, b.lo);
  const dd u = quick_two_sum(s.hi, s.lo + t.hi);
  return quick_two_sum(u.hi, u.lo + t.lo);
}

dd neg(dd a) { return {-a.hi, -a.lo}; }

dd mul(dd a, double b) {
  const dd p = two_prod(a.hi, b);
  return quick_two_sum(p.hi, p.lo + a.lo * b);
}

dd mul(dd a, dd b) {
  const dd p = two_prod(a.hi, b.hi);
  return quick_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

dd div(dd a, double b) {
  const double q1 = a.hi / b;
  const dd r = add(a, neg(two_prod(q1, b)));
  const double q2 = r.hi / b;
  return quick_two_sum(q1, q2);
}

// 2 / a, rounded to double.
double two_over(dd a) {
  const double q1 = 2.0 / a.hi;
  const dd r = add(dd{2.0, 0.0}, neg(mul(a, q1)));
  return q1 + r.hi / a.hi;
}

struct legendre_value {
  double p;   // P_n(x)
  double dp;  // P_n'(x)
};

// P_n(x) and P_n'(x) in double by their recurrences, for Newton's method:
//   P_(j+1) = x P_j + (j/(j+1)) (x P_j - P_(j-1)),   P_(j+1)' = x P_j' + (j+1) P_j.
legendre_value legendre(int32_t n, double x) {
  double p_prev = 1.0;  // P_0
  double p = x;         // P_1
  double dp = 1.0;      // P_1'
  for (int32_t j = 1; j < n; ++j) {
    const double xp = x * p;
    const double next = xp + (xp - p_prev) * (static_cast<double>(j) / static_cast<double>(j + 1));
    dp = x * dp + static_cast<double>(j + 1) * p;
    p_prev = p;
    p = next;
  }
  return {p, dp};
}

struct legendre_dd {
  dd p;
  dd dp;
};

// The same in double-double at a double x:
//   P_(j+1) = ((2j+1) x P_j - j P_(j-1)) / (j+1).
legendre_dd legendre_exact(int32_t n, double x) {
  dd p_prev{1.0, 0.0};
  dd p{x, 0.0};
  dd dp{1.0, 0.0};
  for (int32_t j = 1; j < n; ++j) {
    const dd xp = mul(p, x);
    const dd next = div(add(mul(xp, static_cast<double>(2 * j + 1)), neg(mul(p_prev, static_cast<double>(j)))),
                        static_cast<double>(j + 1));
    dp = add(mul(dp, x), mul(p, static_cast<double>(j + 1)));
    p_prev = p;
    p = next;
  }
  return {p, dp};
}

// The 12-point rule, nodes descending, as num_gauss_legendre_computed gives
// it (every node and weight the double nearest the exact value).
constexpr double GL12_NODES[12] = {
    0x1.f68f1d8e42e81p-1,  0x1.cee874ffb88b4p-1,  0x1.8a30aeed88f36p-1,  0x1.2cb4f05c077f9p-1,
    0x1.78a8d20a8b19dp-2,  0x1.007a5f8f630e4p-3,  -0x1.007a5f8f630e4p-3, -0x1.78a8d20a8b19dp-2,
    -0x1.2cb4f05c077f9p-1, -0x1.8a30aeed88f36p-1, -0x1.cee874ffb88b4p-1, -0x1.f68f1d8e42e81p-1,
};
constexpr double GL12_WEIGHTS[12] = {
    0x1.8275d9dea6d8fp-5, 0x1.b60602bce6181p-4, 0x1.47d7258f22d8fp-3, 0x1.a0163e6b1ab72p-3,
    0x1.de3155c256ab5p-3, 0x1.fe40ce6d4f025p-3, 0x1.fe40ce6d4f025p-3, 0x1.de3155c256ab5p-3,
    0x1.a0163e6b1ab72p-3, 0x1.47d7258f22d8fp-3, 0x1.b60602bce6181p-4, 0x1.8275d9dea6d8fp-5,
};

}  // namespace

int32_t num_gauss_legendre(int32_t n, double* nodes, double* weights) {
  if (n == 12) {
    for (int32_t i = 0; i < 12; ++i) {
      nodes[i] = GL12_NODES[i];
      weights[i] = GL12_WEIGHTS[i];
    }
    return GL_OK;
  }
  for (const gl_table::gl_table_entry& e : gl_table::GL_TABLE) {
    if (e.order != n) continue;
    const int32_t half = (n + 1) / 2;
    for (int32_t i = 0; i < half; ++i) {
      nodes[i] = gl_table::GL_TABLE_NODES[e.offset + i];
      weights[i] = gl_table::GL_TABLE_WEIGHTS[e.offset + i];
      nodes[n - 1 - i] = -gl_table::GL_TABLE_NODES[e.offset + i];
      weights[n - 1 - i] = gl_table::GL_TABLE_WEIGHTS[e.offset + i];
    }
    if (n % 2 == 1) nodes[half - 1] = 0.0;  // +0, as the computation gives it
    return GL_OK;
  }
  return num_gauss_legendre_computed(n, nodes, weights);
}

int32_t num_gauss_legendre_computed(int32_t n, double* nodes, double* weights) {
  if (n < 1 || n > GL_MAX_ORDER) return GL_BAD_ORDER;
  if (n == 1) {
    nodes[0] = 0.0;
    weights[0] = 2.0;
    return GL_OK;
  }
  const double dn = static_cast<double>(n);
  const double shrink = 1.0 - 1.0 / (8.0 * dn * dn) + 1.0 / (8.0 * dn * dn * dn);
  const int32_t positive = n / 2;
  for (int32_t i = 0; i < positive; ++i) {
    double x = shrink * std::cos(PI * static_cast<double>(4 * i + 3) / (4.0 * dn + 2.0));
    // Newton converges quadratically from this start: a handful of steps
    // reach the rounding level; the step count is bounded all the same.
    for (int iter = 0; iter < 100; ++iter) {
      const legendre_value v = legendre(n, x);
      const double step = v.p / v.dp;
      x = x - step;
      if (std::fabs(step) < 0x1p-30) break;  // 9.3e-10: the next step is below rounding
    }
    {
      const legendre_value v = legendre(n, x);
      x = x - v.p / v.dp;
    }
    // The last step in double-double: the exact root is x - step with
    // |step| about an ulp of x. The weight 2 / ((1 - r^2) P_n'(r)^2) at the
    // root r: (1 - r^2) P_n'(r)^2 changes by 2 r P_n'(r)^2 per unit of r
    // (from Legendre's equation, where P_n(r) = 0), so at x it is
    // ((1 - x^2) - 2 x step) P_n'(x)^2 to far below the double's rounding.
    const legendre_dd e = legendre_exact(n, x);
    const double step = e.p.hi / e.dp.hi;
    const dd gap = add(add(dd{1.0, 0.0}, neg(two_prod(x, x))), neg(two_prod(2.0 * x, step)));
    const double w = two_over(mul(gap, mul(e.dp, e.dp)));
    const double root = x - step;
    nodes[i] = root;
    nodes[n - 1 - i] = -root;
    weights[i] = w;
    weights[n - 1 - i] = w;
  }
  if (n % 2 == 1) {
    const legendre_dd e = legendre_exact(n, 0.0);
    nodes[positive] = 0.0;
    weights[positive] = two_over(mul(e.dp, e.dp));
  }
  return GL_OK;
}

}  // namespace zbk
