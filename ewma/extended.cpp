// Extended precision for the accurate engine's solve (see ewma/extended.h).
// The long double constants are written as hex floats with their decimals
// beside (tools/extended_constants.py prints them from mpmath).
#include "ewma/extended.h"

#include <cmath>

#include "ewma/arl_engine.h"
#include "ewma/ewma_arl.h"

namespace zbk {

namespace {

constexpr long double INV_SQRT_2PI = 0xc.c42299ea1b28468p-5L;      // 1/sqrt(2 pi) = 0.39894228040143267794
// Multiplying by this counts x in steps of ln2/32, the spacing of the table below.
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

// Fixed counts in place of a convergence test: for t below 2 the innermost series factor t^2/121
// is under 0.034, so the terms left out are negligible.
constexpr int32_t CDF_SERIES_TERMS = 60;
constexpr int32_t CDF_FRACTION_TERMS = 200;
constexpr long double CDF_SERIES_BOUND = 2.0L;

}  // namespace

// Splits x into n ln2/32 + r, so that e^x = 2^q * 2^(j/32) * e^r with a table value for the middle
// factor and a short polynomial for the last. For x = -1, t = -46.17 gives n = -46, j = 18, q = -2
// and r = -0.0036, and 0.25 * 1.47683 * 0.99641 = 0.36788.
long double ext_exp(long double x) {
  // n = x 32/ln2 rounded to the nearest integer (halves away from zero); x
  // is at most 709 in magnitude, so |n| < 2^15.
  const long double t = x * THIRTYTWO_BY_LN2;
  // The cast truncates toward zero, so the half takes the sign of t; this keeps |r| to about
  // ln2/64 = 0.0108.
  const auto n = static_cast<int32_t>(t < 0.0L ? t - 0.5L : t + 0.5L);
  const auto nl = static_cast<long double>(n);
  // The high product must come off first: it is exact and cancels most of x, and the low product
  // then corrects the small remainder.
  const long double r = (x - nl * LN2_32_HI) - nl * LN2_32_LO;
  // n = 32 q + j with 0 <= j < 32 (q rounded down).
  const int32_t j = n & 31;
  // n - j is a multiple of 32, so the division is exact for negative n too: n = -1 gives j = 31
  // and q = -1, where n / 32 alone would give 0.
  const int32_t q = (n - j) / 32;
  // With |r| near 0.0108 at most, the first term left out, r^9/9!, is below 1e-23, under the
  // rounding of a 64-bit significand.
  const long double p =
      1.0L +
      r * (1.0L + r * (INV_FACT2 +
                       r * (INV_FACT3 +
                            r * (INV_FACT4 + r * (INV_FACT5 + r * (INV_FACT6 + r * (INV_FACT7 + r * INV_FACT8)))))));
  return std::ldexp(EXP2_TABLE[j] * p, q);
}

// The normal density, cut to exactly 0 once |z| passes about 37.64. The cut also keeps the
// argument of ext_exp within the range its reduction relies on.
long double ext_density(long double z) {
  const long double e = (-0.5L * z) * z;
  if (e < static_cast<long double>(EXP_FLOOR)) return 0.0L;
  return ext_exp(e) * INV_SQRT_2PI;
}

// Phi(u) for u <= 0, through t = -u and the density at t. Below t = 2 it subtracts a series from
// 1/2; from 2 up that difference would cancel more and more, so a continued fraction gives the
// small tail directly as a quotient.
long double ext_normal_cdf_negative(long double u) {
  const long double t = -u;
  const long double d = ext_density(t);
  if (d == 0.0L) return 0.0L;
  if (t < CDF_SERIES_BOUND) {
    // sum t^(2i+1)/(2i+1)!!, terms from the largest index down.
    const long double t2 = t * t;
    long double sum = 0.0L;
    // Nested form: each pass wraps one more factor t^2/(2i+1) around the sum, so the smallest
    // terms are added first.
    for (int32_t i = CDF_SERIES_TERMS; i >= 1; --i) {
      sum = (t2 / static_cast<long double>(2 * i + 1)) * (1.0L + sum);
    }
    // For t = 1 the bracket is about 1.41069 and d is 0.24197, giving 0.5 - 0.34134 = 0.15866. At
    // t = 0 the result is exactly 0.5.
    return 0.5L - d * (t * (1.0L + sum));
  }
  // Phi(-t) = phi(t) / (t + 1/(t + 2/(t + 3/(t + ...)))).
  long double f = t;
  // Evaluated from the innermost level outward, starting at f = t. Since t is at least 2 here, f
  // stays positive and no division meets zero.
  for (int32_t i = CDF_FRACTION_TERMS; i >= 1; --i) f = t + static_cast<long double>(i) / f;
  return d / f;
}

// Fills 12 entries of each array, nodes descending. Entry 11 - i is the exact negation of entry i
// with the same weight, so the rule is symmetric bit for bit.
void ext_gauss_legendre_12(long double* xl, long double* wl) {
  for (int32_t i = 0; i < 6; ++i) {
    xl[i] = GL12[i][0];
    wl[i] = GL12[i][1];
    xl[11 - i] = -GL12[i][0];
    wl[11 - i] = GL12[i][1];
  }
}

namespace {

// The run length from the start row: one step plus the row's product with the solution x, summed
// in long double so that the low halves count.
long double run_length_of(int32_t m, const double* shi, const double* slo, const double* x) {
  long double sum = 0.0L;
  for (int32_t j = 0; j < m; ++j) sum = sum + ext_load(shi[j], slo[j]) * static_cast<long double>(x[j]);
  return 1.0L + sum;
}

}  // namespace

// Solves (I - K) x = 1 with the double factors in a, then refines x twice against K held as high
// and low halves. The factors only supply corrections; the accuracy comes from the long double
// residual. On success x holds the refined solution, while t and r are scratch of m doubles each
// and must be distinct. A failed solve returns its status with *arl and *step_change unwritten.
int32_t ext_refined_arl(const double* a, int32_t m, const double* perm, const double* last, double big,
                        const double* khi, const double* klo, const double* shi, const double* slo, double* x,
                        double* t, double* r, long double* arl, double* step_change) {
  const int64_t n = m;
  // The right-hand side is all ones, which no row exchange alters, so this first solve needs no
  // permutation.
  for (int64_t i = 0; i < n; ++i) x[i] = 1.0;
  int32_t status = arl_engine_solve_factors(a, m, last, big, x);
  if (status != ARL_ENGINE_OK) return status;
  long double first = 0.0L;
  long double value = 0.0L;
  for (int32_t step = 0; step < 2; ++step) {
    // The residual 1 - (I - K) x of the long double system, rounded to
    // double, in the factors' row order.
    for (int64_t i = 0; i < n; ++i) {
      const double* const hi_row = khi + i * n;
      const double* const lo_row = klo + i * n;
      long double acc = 1.0L - static_cast<long double>(x[i]);
      for (int64_t j = 0; j < n; ++j) {
        // Entries whose high half is zero add nothing to the row and are skipped, which saves work
        // where the density was cut to 0.
        if (hi_row[j] == 0.0) continue;
        acc = acc + ext_load(hi_row[j], lo_row[j]) * static_cast<long double>(x[j]);
      }
      // Rounding to double is harmless only here, after the cancellation: the residual is already
      // small, so its relative error barely affects the correction.
      t[i] = static_cast<double>(acc);
    }
    // perm[i] is the original row now at position i: with perm[0] = 5, r[0] takes t[5]. Without
    // this reordering the factors would solve for the wrong right-hand side.
    for (int64_t i = 0; i < n; ++i) r[i] = t[static_cast<int64_t>(perm[i])];
    status = arl_engine_solve_factors(a, m, last, big, r);
    if (status != ARL_ENGINE_OK) return status;
    for (int64_t i = 0; i < n; ++i) x[i] = x[i] + r[i];
    value = run_length_of(m, shi, slo, x);
    // Kept from the first step so that the second step's effect on the run length can be measured.
    if (step == 0) first = value;
  }
  *arl = value;
  // The size of the last step relative to the final value: 370.0 followed by 370.37 would report
  // about 0.001. A large value means the refinement had not settled.
  const long double change = value > first ? value - first : first - value;
  *step_change = static_cast<double>(change / value);
  return ARL_ENGINE_OK;
}

}  // namespace zbk
