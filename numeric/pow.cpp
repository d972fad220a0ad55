// num_pow. Method, for positive finite x != 1 and y not a whole number with
// |y| < 2^31 (the other cases are settled first, see pow.h):
//   1. x = 2^nexp * ax with ax in [sqrt(2)/2, sqrt(2)) around the base point
//      B0 = 1 or B1 = 1.5 (subnormal x scaled by 2^53 first).
//   2. log2(ax) from s = (ax - Bk)/(ax + Bk): log2(ax) = Hk + Gk + C * s * (3 + s^2 * poly(s^2)),
//      C = 2/(3 ln 2), carried as a high part (low 32 bits zeroed) and a low part:
//      t1 + t2 = nexp + log2(ax).
//   3. z = y * log2(x) = p_h + p_l with p_h = (y with low part zeroed) * t1.
//   4. z >= 1024 gives the missing value (overflow), z <= -1075 gives +0.
//   5. z = m + f, m the nearest integer, |f| <= 1/2 (the integer part is cut
//      off the high word; shift counts are taken modulo 32).
//   6. 2^f = e^(f ln 2) by the rational form 1 - ((z t1)/(t1 - 2) - z),
//      t1 = z - s (E1 + s (E2 + ...)), s = z*z.
//   7. 2^m * 2^f on the exponent field, or by gradual underflow below the
//      normal range.
// The grouping is the one below, not the compensated form of the published
// algorithm: t_l, s_l, p_l and t2 are formed directly and ln 2 enters as one
// constant. Accuracy: up to about ten ulps for x in 0.1 .. 10 and |y| <= 5,
// up to several hundred when |y log2 x| approaches 1000.
#include "numeric/pow.h"

#include <cmath>

#include "numeric/bits.h"
#include "numeric/exp.h"
#include "numeric/fp_limits.h"
#include "platform/fault.h"
#include "platform/log.h"
#include "platform/x86.h"
#include "zobekrun/missing_value.h"

namespace zbk {

namespace {

constexpr double INT32_BOUND = from_bits(0x41DFFFFFFFC00000);  // 2147483647
constexpr double TWO53 = from_bits(0x4340000000000000);        // 2^53
constexpr double TWOM54 = from_bits(0x3C90000000000000);       // 2^-54

constexpr double BP[2] = {1.0, 1.5};
constexpr double DP_H[2] = {0.0, from_bits(0x3FE2B80340000000)};  // 0.58496248722076416
constexpr double DP_L[2] = {0.0, from_bits(0x3E4CFDEB43CFD006)};  // 1.350039202129749e-08

constexpr double A1 = from_bits(0x3FE3333333333303);  // 0.59999999999999465
constexpr double A2 = from_bits(0x3FDB6DB6DB6FABFF);  // 0.42857142857855018
constexpr double A3 = from_bits(0x3FD55555518F264D);  // 0.33333332981837743
constexpr double A4 = from_bits(0x3FD17460A91D4101);  // 0.27272812380853401
constexpr double A5 = from_bits(0x3FCD864A93C9DB65);  // 0.23066074577556175
constexpr double A6 = from_bits(0x3FCA7E284A454EEF);  // 0.20697501780033842

constexpr double CP = from_bits(0x3FEEC709DC3A03FD);    // 0.96179669392597555  2/(3 ln 2)
constexpr double CP_H = from_bits(0x3FEEC709E0000000);  // 0.96179670095443726
constexpr double CP_L = from_bits(0xBE3E2FE0145B01F5);  // -7.0284616509527583e-09
constexpr double OVT = from_bits(0x3C971547652B82FE);   // 8.0085662595372941e-17, overflow margin
constexpr double LN2 = from_bits(0x3FE62E42FEFA39EF);   // 0.69314718055994529

constexpr double E1 = from_bits(0x3FC555555555553E);  // 0.16666666666666602
constexpr double E2 = from_bits(0xBF66C16C16BEBD93);  // -0.0027777777777015593
constexpr double E3 = from_bits(0x3F11566AAF25DE2C);  // 6.6137563214379344e-05
constexpr double E4 = from_bits(0xBEBBBD41C5D26BF1);  // -1.6533902205465252e-06
constexpr double E5 = from_bits(0x3E66376972BEA4D0);  // 4.1381367970572385e-08

inline double with_high_word(double v, uint32_t high) { return from_words(high, low_word(v)); }

// z * 2^m for a positive normal z whose scaled exponent field would be 0 or
// below: gradual underflow, rounded once (the standard scalbn).
double scale_below_normal(double z, int32_t m) {
  const int32_t k = static_cast<int32_t>((high_word(z) >> 20) & 0x7FFu) + m;
  if (k <= -54) return force_underflow();
  const uint32_t kept = high_word(z) & 0x800FFFFFu;
  return with_high_word(z, kept | (static_cast<uint32_t>(k + 54) << 20)) * TWOM54;
}

// The general case: positive finite x != 1, y not whole, |y| < 2^31.
double pow_core(double x, double y) {
  // 1. Normalise.
  double ax = x;
  int32_t nexp = 0;
  uint32_t ix = high_word(x) & 0x7FFFFFFFu;
  if (ix < 0x00100000u) {
    ax = ax * TWO53;
    nexp = -53;
    ix = high_word(ax);
  }
  nexp += static_cast<int32_t>(ix >> 20) - 1023;
  const uint32_t j0 = ix & 0x000FFFFFu;
  ix = j0 | 0x3FF00000u;
  int k;
  if (j0 <= 0x3988Eu) {
    k = 0;
  } else if (j0 < 0xBB67Au) {
    k = 1;
  } else {
    k = 0;
    nexp += 1;
    ix = j0 + 0x3FE00000u;
  }
  ax = with_high_word(ax, ix);

  // 2. log2(ax) in two parts.
  double u = ax - BP[k];
  double v = 1.0 / (ax + BP[k]);
  const double ss = u * v;
  const double s_h = low_part_zeroed(ss);
  double t_h = from_words((ix >> 1) + 0x20080000u + (static_cast<uint32_t>(k) << 18), 0);
  double t_l = (ax - t_h) + BP[k];
  const double s_l = v * (u + s_h * (-t_h - t_l));
  const double s2 = ss * ss;
  double r = (((((A6 * s2 + A5) * s2 + A4) * s2 + A3) * s2 + A2) * s2 + A1) * (s2 * s2);
  r = r + (s_h + ss) * s_l;
  const double w = (r + 3.0) + s_h * s_h;
  t_h = low_part_zeroed(w);
  t_l = w - t_h;
  const double p = (s_h + s_l) * t_h + t_l * ss;
  double p_h = low_part_zeroed(p);
  double p_l = p - p_h;
  const double z_h = CP_H * p_h;
  const double z_l = (CP_L * p_h + p_l * CP) + DP_L[k];
  const double zz = z_h + z_l;
  const double n_d = static_cast<double>(nexp);
  const double t1 = low_part_zeroed((zz + n_d) + DP_H[k]);
  const double t2 = ((zz - t1) + n_d) + DP_H[k];

  // 3. Product with y.
  const double y1 = low_part_zeroed(y);
  p_l = t2 * y + (y - y1) * t1;
  p_h = y1 * t1;
  double z = p_l + p_h;
  const int32_t j = static_cast<int32_t>(high_word(z));
  const uint32_t i = low_word(z);

  // 4. Range checks.
  if (j >= 0x40900000) {
    if (((static_cast<uint32_t>(j) - 0x40900000u) | i) != 0) return from_bits(MISSING_ORDINARY);
    if (p_l + OVT > z - p_h) return from_bits(MISSING_ORDINARY);
  } else if ((static_cast<uint32_t>(j) & 0x7FFFFFFFu) >= 0x4090CC00u) {
    if (((static_cast<uint32_t>(j) - 0xC090CC00u) | i) != 0) return 0.0;
    if (z - p_h >= p_l) return 0.0;
  }

  // 5. Integer part m, z reduced to |z| <= 1/2.
  const uint32_t i2 = static_cast<uint32_t>(j) & 0x7FFFFFFFu;
  int32_t m = 0;
  if (i2 > 0x3FE00000u) {
    const uint32_t e = (i2 >> 20) - 1023u;
    uint32_t mm = static_cast<uint32_t>(j) + (0x00100000u >> ((e + 1u) & 31u));
    const uint32_t e2 = ((mm & 0x7FFFFFFFu) >> 20) - 1023u;
    const double t = from_words(mm & ~(0x000FFFFFu >> (e2 & 31u)), 0);
    mm = ((mm & 0x000FFFFFu) | 0x00100000u) >> ((20u - e2) & 31u);
    if (j < 0) mm = 0u - mm;
    m = static_cast<int32_t>(mm);
    p_h = p_h - t;
    z = p_l + p_h;
  }

  // 6. 2^z.
  const double t = low_part_zeroed(z);
  z = LN2 * t + (z - t) * LN2;
  const double s = z * z;
  const double t1e = z - s * (E1 + s * (E2 + s * (E3 + s * (E4 + s * E5))));
  z = 1.0 - ((z * t1e) / (t1e - 2.0) - z);

  // 7. Scale by 2^m.
  const int32_t scaled = static_cast<int32_t>(high_word(z) + (static_cast<uint32_t>(m) << 20));
  if ((scaled >> 20) <= 0) return scale_below_normal(z, m);
  return with_high_word(z, static_cast<uint32_t>(scaled));
}

}  // namespace

double num_pow(double x, double y) {
  if (x == 0.0) return y == 0.0 ? 1.0 : 0.0;

  if (y < -INT32_BOUND || y > INT32_BOUND) {
    if (x < 0.0) {
      fault_raise(FAULT_POW_DOMAIN);
      return DBL_LARGEST;
    }
    const double z = platform_log(x) * y;
    if (z > LOG_DBL_LARGEST) {
      fault_raise(FAULT_FLT_OVERFLOW);
      return DBL_LARGEST;
    }
    if (z < EXP_UNDERFLOW_BOUND) return 0.0;
    return num_exp(z);
  }

  int32_t n = truncate_to_int32(y);
  if (y == static_cast<double>(n)) {
    double base = x;
    double r = 1.0;
    if (n < 0) {
      base = 1.0 / base;
      n = -n;
    }
    uint32_t bits = static_cast<uint32_t>(n);
    for (;;) {
      if ((bits & 1u) != 0) r = r * base;
      bits >>= 1;
      if (bits == 0) return r;
      base = base * base;
    }
  }

  if (x < 0.0) {
    fault_raise(FAULT_POW_DOMAIN);
    return DBL_LARGEST;
  }
  if (high_word(y) == 0x3FE00000u && low_word(y) == 0) return std::sqrt(x);
  const uint32_t ix = high_word(x) & 0x7FFFFFFFu;
  if (low_word(x) == 0 && (ix == 0x3FF00000u || ix == 0x7FF00000u)) {
    double z = x;
    if (y < 0.0) z = 1.0 / z;
    return z;
  }
  return pow_core(x, y);
}

}  // namespace zbk
