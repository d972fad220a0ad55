// Extended precision for the accurate engine's solve (see charts/extended.h).
// The long double constants are written as hex floats with their decimals
// beside (tools/extended_constants.py prints them from mpmath).
#include "charts/extended.h"

#include <cmath>

#include "charts/arl_engine.h"
#include "charts/arl_engine_solvers.h"
#include "ewma/ewma_arl.h"
#include "numeric/bits.h"
#include "numeric/exp.h"

namespace zbk {

namespace {

constexpr long double THIRTYTWO_BY_LN2 = 0xb.8aa3b295c17f0bcp+2L;  // 32/ln2 = 46.1662413084468290355
// ln2/32 = LN2_32_HI + LN2_32_LO; the high part has 40 significant bits, so
// n * LN2_32_HI is exact for |n| < 2^24.
constexpr long double LN2_32_HI = 0xb.17217f7d1000000p-9L;   // 0.0216608493924752565363
constexpr long double LN2_32_LO = 0xc.f79abc9e3b39804p-49L;  // 2.30343830161493715682e-14

// 2^(j/32), j = 0..31.
constexpr long double EXP2_TABLE[32] = {
    0x8.000000000000000p-3L,  // 1.0
    0x8.2cd8698ac2ba1d7p-3L,  // 1.02189714865411667823
    0x8.5aac367cc487b15p-3L,  // 1.04427378242741384032
    0x8.8980e8092da8527p-3L,  // 1.06714040067682361817
    0x8.b95c1e3ea8bd6e7p-3L,  // 1.09050773266525765921
    0x8.ea4398b45cd53c0p-3L,  // 1.11438674259589253631
    0x9.1c3d373ab11c336p-3L,  // 1.1387886347566916537
    0x9.4f4efa8fef70961p-3L,  // 1.16372485877757751381
    0x9.837f0518db8a96fp-3L,  // 1.18920711500272106672
    0x9.b8d39b9d54e5539p-3L,  // 1.21524735998046887812
    0x9.ef5326091a111aep-3L,  // 1.24185781207348404859
    0xa.27043030c496819p-3L,  // 1.26905095719173322255
    0xa.5fed6a9b15138eap-3L,  // 1.29683955465100966593
    0xa.9a15ab4ea7c0ef8p-3L,  // 1.32523664315974129463
    0xa.d583eea42a14ac6p-3L,  // 1.3542555469368927283
    0xb.123f581d2ac2590p-3L,  // 1.38390988196383195487
    0xb.504f333f9de6484p-3L,  // 1.4142135623730950488
    0xb.8fbaf4762fb9ee9p-3L,  // 1.44518080697704662004
    0xb.d08a39f580c36bfp-3L,  // 1.47682614593949931139
    0xc.12c4cca66709456p-3L,  // 1.50916442759342273977
    0xc.5672a115506daddp-3L,  // 1.54221082540794082361
    0xc.9b9bd866e2f27a3p-3L,  // 1.57598084510788648646
    0xc.e248c151f8480e4p-3L,  // 1.61049033194925430818
    0xd.2a81d91f12ae45ap-3L,  // 1.64575547815396484452
    0xd.744fccad69d6af4p-3L,  // 1.68179283050742908606
    0xd.bfbb797daf23755p-3L,  // 1.71861929812247791563
    0xe.0ccdeec2a94e111p-3L,  // 1.75625216037329948311
    0xe.5b906e77c8348a8p-3L,  // 1.79470907500310718643
    0xe.ac0c6e7dd24392fp-3L,  // 1.83400808640934246349
    0xe.fe4b99bdcdaf5cbp-3L,  // 1.87416763411029990133
    0xf.5257d152486cc2cp-3L,  // 1.91520656139714729387
    0xf.a83b2db722a033ap-3L,  // 1.95714412417540026902
};

// 1/i!, i = 2..8, for the Taylor polynomial of exp(r).
constexpr long double INV_FACT2 = 0x8.000000000000000p-4L;   // 0.5
constexpr long double INV_FACT3 = 0xa.aaaaaaaaaaaaaabp-6L;   // 0.166666666666666666667
constexpr long double INV_FACT4 = 0xa.aaaaaaaaaaaaaabp-8L;   // 0.0416666666666666666667
constexpr long double INV_FACT5 = 0x8.888888888888889p-10L;  // 0.00833333333333333333333
constexpr long double INV_FACT6 = 0xb.60b60b60b60b60bp-13L;  // 0.00138888888888888888889
constexpr long double INV_FACT7 = 0xd.00d00d00d00d00dp-16L;  // 0.000198412698412698412698
constexpr long double INV_FACT8 = 0xd.00d00d00d00d00dp-19L;  // 2.48015873015873015873e-05

// The 12-point Gauss-Legendre rule on [-1, 1]: the positive nodes, descending,
// and their weights, each the long double nearest the exact value.
constexpr long double GL12[6][2] = {
    {0xf.b478ec721740884p-4L, 0xc.13aecef536c775ap-8L},  // 0.981560634246719250691 0.0471753363865118271946
    {0xe.7743a7fdc459c3fp-4L, 0xd.b03015e730c0a7dp-7L},  // 0.904117256370474856678 0.10693932599531843096
    {0xc.5185776c479af9bp-4L, 0xa.3eb92c7916c7984p-6L},  // 0.769902674194304687037 0.160078328543346226335
    {0x9.65a782e03bfc56fp-4L, 0xd.00b1f358d5b8f21p-6L},  // 0.587317954286617447297 0.203167426723065921749
    {0xb.c546905458ce963p-5L, 0xe.f18aae12b55a8e1p-6L},  // 0.367831498998180193753 0.233492536538354808761
    {0x8.03d2fc7b18720a2p-6L, 0xf.f206736a7812b65p-6L},  // 0.125233408511468915472 0.249147045813402785001
};

// The exponent below which a kernel entry is formed in double: -z^2/2 = -7.5,
// |z| = 3.873.
constexpr long double EXT_TAIL = -7.5L;

// The Mills ratio M(t) = Phi(-t)/phi(t) at t = k/4, k = 0..32.
constexpr long double MILLS_TABLE[33] = {
    0xa.06c98ffb1382cb3p-3L,  // M(0.0) = 1.25331413731550025121
    0x8.4d76f8a236f190fp-3L,  // M(0.25) = 1.0378245758537268123
    0xe.0596bc7d86dc1f0p-4L,  // M(0.5) = 0.876364456453692346728
    0xc.0a88139fd4fb525p-4L,  // M(0.75) = 0.752571179063408051455
    0xa.7da9d4f5850e1f4p-4L,  // M(1.0) = 0.655679542418798471544
    0x9.41402db49dda5edp-4L,  // M(1.25) = 0.578430346047631076634
    0x8.40c7e60e9596575p-4L,  // M(1.5) = 0.515815638217963355027
    0xe.db9a33e78a46dd8p-5L,  // M(1.75) = 0.464306928039442164437
    0xd.7bdb526aa7466e2p-5L,  // M(2.0) = 0.421369229288054473225
    0xc.53228222ddcb357p-5L,  // M(2.25) = 0.385148290798434623639
    0xb.5623c968cef413bp-5L,  // M(2.5) = 0.354265111329793666784
    0xa.7c573ba689c4b68p-5L,  // M(2.75) = 0.327678314690552054161
    0x9.bf34277470c28adp-5L,  // M(3.0) = 0.304590298710103295734
    0x9.19a8967b3bcce48p-5L,  // M(3.25) = 0.284382146748492924683
    0x8.87b9213c5bc9f5ap-5L,  // M(3.5) = 0.266567768968223757152
    0x8.063c2a985588a0dp-5L,  // M(3.75) = 0.25076111144396502663
    0xf.2550094896ef154p-6L,  // M(4.0) = 0.236652382913560670624
    0xe.55dca5a9961cf04p-6L,  // M(4.25) = 0.22399059465382880832
    0xd.9ac1a2c5c6e1a95p-6L,  // M(4.5) = 0.212570580442031790226
    0xc.f139baf522a2462p-6L,  // M(4.75) = 0.202223236633054652354
    0xc.56f7ce09fc4e9b1p-6L,  // M(5.0) = 0.192808104715315764877
    0xb.ca0eff6d6e3c8f0p-6L,  // M(5.25) = 0.184207677307970194492
    0xb.48e0345707740fap-6L,  // M(5.5) = 0.176322985757102704881
    0xa.d20b9baec633022p-6L,  // M(5.75) = 0.169070150407694075784
    0xa.646545c9cb243ddp-6L,  // M(6.0) = 0.162377660896867461816
    0x9.feec13ee3b1d6cap-6L,  // M(6.25) = 0.156184215033975916331
    0x9.a0c276aec8a3cecp-6L,  // M(6.5) = 0.150436988736269084284
    0x9.492894538e65a06p-6L,  // M(6.75) = 0.145090241289130929356
    0x8.f777897dac32b7fp-6L,  // M(7.0) = 0.1401041834530502416
    0x8.ab1d889f40160f6p-6L,  // M(7.25) = 0.135444053096763442631
    0x8.639aaa971b47127p-6L,  // M(7.5) = 0.131079355804491763488
    0x8.207e4d08f844618p-6L,  // M(7.75) = 0.126983237485436960591
    0xf.c2c9c5a47debf42p-7L,  // M(8.0) = 0.123131963257932296282
};
constexpr long double MILLS_TABLE_END = 8.125L;  // the last point and half a step (excluded)
constexpr int32_t MILLS_TERMS = 16;              // Taylor terms in all, h^0 .. h^15
constexpr int32_t CDF_FRACTION_TERMS = 32;

}  // namespace

namespace {

// The body of ext_exp, inlined into the kernel's loop.
[[gnu::always_inline]] inline long double exp_core(long double x) {
  // n = x 32/ln2 to the nearest integer (halves away from zero), formed in
  // double (a conversion to an integer from double is cheap, from long double
  // is not); n need only be near: r below is exact to the last bit whatever
  // n is, and |r| <= ln2/64 + 2^-40. x is at most 709 in magnitude, so
  // |n| < 2^15.
  const double t = static_cast<double>(x) * static_cast<double>(THIRTYTWO_BY_LN2);
  const auto n = static_cast<int32_t>(t < 0.0 ? t - 0.5 : t + 0.5);
  const auto nl = static_cast<long double>(n);
  const long double r = (x - nl * LN2_32_HI) - nl * LN2_32_LO;
  // n = 32 q + j with 0 <= j < 32 (q rounded down, -1023 <= q <= 0), and 2^q
  // as a double from its bits (2^-1023 a subnormal, exact), so the scaling
  // is one exact multiplication.
  const int32_t j = n & 31;
  const int32_t q = (n - j) / 32;
  const double scale = q > -1023 ? from_bits(static_cast<uint64_t>(q + 1023) << 52) : from_bits(UINT64_C(1) << 51);
  // 1 + r + r^2/2 + ... + r^8/8! by Estrin's scheme: the same terms in
  // shorter chains.
  const long double r2 = r * r;
  const long double r4 = r2 * r2;
  const long double p01 = 1.0L + r;
  const long double p23 = INV_FACT2 + r * INV_FACT3;
  const long double p45 = INV_FACT4 + r * INV_FACT5;
  const long double p67 = INV_FACT6 + r * INV_FACT7;
  const long double p = (p01 + r2 * p23) + r4 * ((p45 + r2 * p67) + r4 * INV_FACT8);
  return (EXP2_TABLE[j] * p) * static_cast<long double>(scale);
}

}  // namespace

long double ext_exp(long double x) { return exp_core(x); }

long double ext_density(long double z) {
  const long double e = (-0.5L * z) * z;
  if (e < static_cast<long double>(EXP_FLOOR)) return 0.0L;
  return ext_exp(e) * EXT_INV_SQRT_2PI;
}

long double ext_normal_cdf_negative(long double u) {
  const long double t = -u;
  const long double d = ext_density(t);
  if (d == 0.0L) return 0.0L;
  if (t < MILLS_TABLE_END) {
    // M(t0 + h) by its Taylor series at the nearest table point t0 = k/4
    // (|h| <= 1/8): with D_i the i-th derivative at t0 (M' = t M - 1, so
    // D_(i+1) = t0 D_i + i D_(i-1) for i >= 1), the terms P_i = D_i h^i / i!
    // follow P_(i+1) = (t0 h P_i + h^2 P_(i-1)) / (i + 1).
    const auto k = static_cast<int32_t>(std::floor(static_cast<double>(t) * 4.0 + 0.5));  // t >= 0
    const long double t0 = static_cast<long double>(k) * 0.25L;
    const long double h = t - t0;
    const long double th = t0 * h;
    const long double h2 = h * h;
    long double p0 = MILLS_TABLE[k];
    long double p1 = (t0 * p0 - 1.0L) * h;
    long double sum = p0 + p1;
    for (int32_t i = 1; i < MILLS_TERMS; ++i) {
      const long double p2 = (th * p1 + h2 * p0) / static_cast<long double>(i + 1);
      sum = sum + p2;
      p0 = p1;
      p1 = p2;
    }
    return d * sum;
  }
  // Beyond the table: Phi(-t) = phi(t) / (t + 1/(t + 2/(t + 3/(t + ...)))),
  // from the CDF_FRACTION_TERMS-th term down (truncation below 1e-19 relative
  // from t = 7 on with 20 terms).
  long double f = t;
  for (int32_t i = CDF_FRACTION_TERMS; i >= 1; --i) f = t + static_cast<long double>(i) / f;
  return d / f;
}

void ext_gauss_legendre_12(long double* xl, long double* wl) {
  for (int32_t i = 0; i < 6; ++i) {
    xl[i] = GL12[i][0];
    wl[i] = GL12[i][1];
    xl[11 - i] = -GL12[i][0];
    wl[11 - i] = GL12[i][1];
  }
}

void ext_place_rule(long double lo, long double h, int32_t panels, long double inv_lambda, bool mirrored, double* yhi,
                    double* ylo, double* vhi, double* vlo) {
  constexpr int32_t order = ACCURATE_ARL_ORDER;
  long double xl[order];
  long double wl[order];
  ext_gauss_legendre_12(xl, wl);
  const int64_t n = static_cast<int64_t>(panels) * order;
  const long double half = (h - lo) / (2.0L * static_cast<long double>(panels));
  for (int32_t p = 0; p < panels; ++p) {
    const long double centre = h - (2.0L * static_cast<long double>(p) + 1.0L) * half;
    for (int32_t q = 0; q < order; ++q) {
      const int64_t j = static_cast<int64_t>(p) * order + q;
      const long double y = centre + half * xl[q];
      if (!mirrored) {
        ext_store(y, yhi + j, ylo + j);
      } else if (j < n / 2) {
        ext_store(y, yhi + j, ylo + j);
        ext_store(-y, yhi + (n - 1 - j), ylo + (n - 1 - j));
      }
      ext_store(((half * wl[q]) * inv_lambda) * EXT_INV_SQRT_2PI, vhi + j, vlo + j);
    }
  }
}

ext_product ext_two_product(long double a, long double b) {
  // Dekker's product with the splitting constant 2^32 + 1 of the 64-bit
  // significand: p + e = a b exactly.
  constexpr long double SPLIT = 0x8.00000008p+29L;  // 2^32 + 1 = 4294967297
  const long double p = a * b;
  const long double ta = SPLIT * a;
  const long double ah = ta - (ta - a);
  const long double al = a - ah;
  const long double tb = SPLIT * b;
  const long double bh = tb - (tb - b);
  const long double bl = b - bh;
  const long double e = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
  return {p, e};
}

void ext_kernel_row(ext_product c, long double inv_lambda, long double delta, int32_t n, const double* yhi,
                    const double* ylo, const double* whi, const double* wlo, double* hi, double* lo) {
  for (int32_t j = 0; j < n; ++j) {
    // y_j - (1 - lambda) y: exact where y_j is within a factor 2 of c.hi
    // (every entry of weight), then the low part.
    const long double u = (ext_load(yhi[j], ylo[j]) - c.hi) - c.lo;
    const long double z = u * inv_lambda - delta;
    const long double e = (-0.5L * z) * z;
    // Below e = EXT_TAIL (|z| > 3.87) the density is formed in double: the
    // normal mass beyond |z| = 3.87 is 1.1e-4, so the double roundings of all
    // such entries of a row together weigh at most 2^-53 1.1e-4 = 1.2e-20 of
    // its sum, a quarter of the long double's 2^-64 = 5.4e-20.
    long double g;
    if (e >= EXT_TAIL) {
      g = exp_core(e);
    } else {
      const auto ed = static_cast<double>(e);
      g = ed < EXP_FLOOR ? 0.0L : static_cast<long double>(num_exp(ed));
    }
    ext_store(g * ext_load(whi[j], wlo[j]), hi + j, lo + j);
  }
}

namespace {

// A step's size relative to the value; the step itself where the value is
// 0 (an exit probability below the range).
long double relative(long double change, long double value) { return value != 0.0L ? change / value : change; }

}  // namespace

int32_t ext_refined_arl(const double* a, int32_t m, const double* perm, const double* last, double big,
                        const double* khi, const double* klo, const double* shi, const double* slo, double enough,
                        double* x, double* t, double* r, long double* arl, double* step_change) {
  return ext_refined_solve(a, m, perm, last, big, khi, klo, shi, slo, nullptr, 1.0L, enough, x, t, r, arl, step_change);
}

namespace {

// The refined solve over the kernel as pairs (klo, slo given) or as doubles
// alone (klo = slo = nullptr: the system in double, its residuals still
// formed in long double).
template <bool PAIRS>
int32_t refined_solve(const double* a, int32_t m, const double* perm, const double* last, double big, const double* khi,
                      const double* klo, const double* shi, const double* slo, const double* rhs, long double base,
                      double enough, double* x, double* t, double* r, long double* value_out, double* step_change) {
  const auto entry = [](const double* hi, const double* lo, int64_t j) {
    if constexpr (PAIRS) {
      return ext_load(hi[j], lo[j]);
    } else {
      static_cast<void>(lo);
      return static_cast<long double>(hi[j]);
    }
  };
  const auto run_length_of = [&](const double* xs) {
    long double sum = 0.0L;
    for (int64_t j = 0; j < m; ++j) sum = sum + entry(shi, slo, j) * static_cast<long double>(xs[j]);
    return base + sum;
  };
  const int64_t n = m;
  for (int64_t i = 0; i < n; ++i) x[i] = rhs != nullptr ? rhs[static_cast<int64_t>(perm[i])] : 1.0;  // in row order
  int32_t status = arl_engine_solve_factored(a, m, last, big, x);
  if (status != ARL_ENGINE_OK) return status;
  long double value = run_length_of(x);
  long double change = 0.0L;
  for (int32_t step = 0; step < 2; ++step) {
    // The residual 1 - (I - K) x of the long double system, rounded to
    // double, in the factors' row order.
    for (int64_t i = 0; i < n; ++i) {
      const double* const hi_row = khi + i * n;
      const double* const lo_row = PAIRS ? klo + i * n : nullptr;
      // The sum cancels to about 1 from terms of the run length's size: it is
      // compensated (Knuth's two-sum on every addition), so that its
      // rounding is of the result, not of the terms.
      long double acc = (rhs != nullptr ? static_cast<long double>(rhs[i]) : 1.0L) - static_cast<long double>(x[i]);
      if constexpr (PAIRS) {
        long double comp = 0.0L;
        for (int64_t j = 0; j < n; ++j) {
          if (hi_row[j] == 0.0) continue;
          const long double term = entry(hi_row, lo_row, j) * static_cast<long double>(x[j]);
          const long double sum = acc + term;
          const long double back = sum - acc;
          comp = comp + ((acc - (sum - back)) + (term - back));
          acc = sum;
        }
        acc = acc + comp;
      } else {
        // The double system's entries are what they are: its residual needs
        // only to be well below their rounding, 2^-53 of the terms, and the
        // long double sum's rounding is some n 2^-64 of them.
        // Four running sums (one for each j mod 4), so that the additions
        // are four chains rather than one.
        long double p[4] = {0.0L, 0.0L, 0.0L, 0.0L};
        int64_t j = 0;
        for (; j + 4 <= n; j += 4) {
          for (int64_t q = 0; q < 4; ++q) {
            p[q] = p[q] + static_cast<long double>(hi_row[j + q]) * static_cast<long double>(x[j + q]);
          }
        }
        for (; j < n; ++j) p[0] = p[0] + static_cast<long double>(hi_row[j]) * static_cast<long double>(x[j]);
        acc = acc + ((p[0] + p[1]) + (p[2] + p[3]));
      }
      t[i] = static_cast<double>(acc);
    }
    for (int64_t i = 0; i < n; ++i) r[i] = t[static_cast<int64_t>(perm[i])];
    status = arl_engine_solve_factored(a, m, last, big, r);
    if (status != ARL_ENGINE_OK) return status;
    for (int64_t i = 0; i < n; ++i) x[i] = x[i] + r[i];
    const long double before = value;
    value = run_length_of(x);
    change = value > before ? value - before : before - value;
    // The error left after a step is far below the step itself (the
    // factors' contraction, about L 2^-53 a step): a first step already
    // within `enough` needs no second.
    if (static_cast<double>(relative(change, value)) <= enough) break;
  }
  *value_out = value;
  *step_change = static_cast<double>(relative(change, value));
  return ARL_ENGINE_OK;
}

}  // namespace

int32_t ext_refined_solve(const double* a, int32_t m, const double* perm, const double* last, double big,
                          const double* khi, const double* klo, const double* shi, const double* slo, const double* rhs,
                          long double base, double enough, double* x, double* t, double* r, long double* value_out,
                          double* step_change) {
  return refined_solve<true>(a, m, perm, last, big, khi, klo, shi, slo, rhs, base, enough, x, t, r, value_out,
                             step_change);
}

int32_t ext_refined_double(const double* a, int32_t m, const double* perm, const double* last, double big,
                           const double* k, const double* s, double enough, double* x, double* t, double* r,
                           long double* arl, double* step_change) {
  return refined_solve<false>(a, m, perm, last, big, k, nullptr, s, nullptr, nullptr, 1.0L, enough, x, t, r, arl,
                              step_change);
}

}  // namespace zbk
