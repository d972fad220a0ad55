// Extended precision for the accurate engine's solve: the kernel of the
// run-length equation and the residual of its Nystrom system in the x87
// 80-bit long double (64-bit significand, unit roundoff 2^-64 = 5.4e-20), on
// both targets (Linux x86-64 GCC, mingw-w64).
//
// Why. The Nystrom matrix I - K of a chart with run length L has its largest
// eigenvalue of K about 1 - 1/L: a relative error e in the entries of K moves
// the run length by about L e relative, and the solve's own rounding in
// double grows the same way. Entries formed in double (e about 2^-53) and a
// solve in double leave some 1e-16 L, 1e-8 at L = 1e8, whatever the rule.
// Here the rule (nodes and weights), the entries of K and the start row are
// formed in long double; the system is factored once in double (the entries
// rounded to double) and the solution refined with residuals of the long
// double system (compensated sums): each step shrinks the solve's error by a
// factor of about L 2^-53, so one or two steps leave the double solution of
// the long double system, and what remains is the entries' own error, some
// L 2^-64. Entries in the kernel's tail (a normal mass of 1.1e-4 beyond) are
// formed in double, their errors together of no weight at that precision.
//
// Storage. The caller's work area holds doubles only; a long double v is
// kept as a pair hi = v rounded to double, lo = v - hi (exact), which
// together hold all 64 bits.
//
// The x87 precision control must be at 64 bits: accurate_arl and chart_arl
// hold it there for the call (platform/x87.h) whatever the caller's.
//
// Every operation is a fixed sequence of rounded long double (or double)
// operations: no library function other than the correctly rounded sqrt, so
// the results are the same bits on both targets. No floating-point fault can
// arise for the arguments the engine passes (finite, within its domains).
// No allocation.
#pragma once

#include <cstdint>

namespace zbk {

// exp(x) for EXP_FLOOR <= x <= 0: x = (32 n + j) ln2/32 + r, |r| <= ln2/64
// (Cody-Waite with ln2/32 split in two), 2^(j/32) from a table of long double
// constants and exp(r) by its Taylor polynomial of degree 8 (truncation below
// 2^-75). Error a few units of 2^-64 relative.
long double ext_exp(long double x);

// The standard normal density in long double: exp(-z^2/2)/sqrt(2 pi), 0 where
// -z^2/2 < EXP_FLOOR (as normal_density does in double).
long double ext_density(long double z);

// Phi(u) for u <= 0 in long double: phi(t) M(t) for t = -u, M the Mills
// ratio, by its Taylor series (16 terms, from the derivatives' recurrence
// M' = t M - 1) about the nearest of the points 0, 1/4, ..., 8 where a table
// holds it; beyond 8.125 by the continued fraction of M from its 32nd term
// down; 0 below the density's cut. No cancellation anywhere: error a few
// units of 2^-64 relative.
long double ext_normal_cdf_negative(long double u);

// The 12-point Gauss-Legendre rule (ACCURATE_ARL_ORDER) on [-1, 1] in long
// double, nodes descending: a table of the long doubles nearest the exact
// nodes and weights. The run length of a long chart is sensitive to the
// pattern of the weights' errors far beyond their size (measured: weights
// from a Newton step in long double, a few units of 2^-64 off, moved a run
// length of 9e5 by 1.3e-10 relative; the nearest long doubles by 2e-16), so
// the rule is not computed at run time.
void ext_gauss_legendre_12(long double* xl, long double* wl);

// 1/sqrt(2 pi) in long double.
inline constexpr long double EXT_INV_SQRT_2PI = 0xc.c42299ea1b28468p-5L;  // 0.39894228040143267794

// A product a b = hi + lo exactly, in long double.
struct ext_product {
  long double hi;
  long double lo;
};
ext_product ext_two_product(long double a, long double b);

// One row of the kernel: with the nodes y_j and the weights
// w_j = v_j/(lambda sqrt(2 pi)) (pairs), the entries exp(-z_j^2/2) w_j,
// z_j = (y_j - c)/lambda - delta, into the pairs hi, lo; c = (1 - lambda) y
// for the state y, exactly as the two parts of ext_two_product, so that
// y_j - c is exact where it matters (y_j near c) and z_j is good to a unit
// of 2^-64 relative, not of the interval's width over lambda. Entries with
// z_j^2/2 > 7.5 (a normal mass of 1.1e-4 beyond) are formed in double, those
// below EXP_FLOOR are 0.
void ext_kernel_row(ext_product c, long double inv_lambda, long double delta, int32_t n, const double* yhi,
                    const double* ylo, const double* whi, const double* wlo, double* hi, double* lo);

// A long double as a pair of doubles, and back.
inline void ext_store(long double v, double* hi, double* lo) {
  *hi = static_cast<double>(v);  // stored by the x87 itself, and read back from there
  *lo = static_cast<double>(v - static_cast<long double>(*hi));
}
inline long double ext_load(double hi, double lo) {
  return static_cast<long double>(hi) + static_cast<long double>(lo);
}

// The composite rule on [lo, h] in long double: `panels` equal panels of the
// 12-point rule, nodes from the top down, into the pairs yhi, ylo, and the
// weights over lambda sqrt(2 pi) into vhi, vlo (inv_lambda = 1/lambda).
// With `mirrored` (lo = -h, the two-sided chart) the lower half of the nodes
// is the exact mirror image of the upper half.
void ext_place_rule(long double lo, long double h, int32_t panels, long double inv_lambda, bool mirrored, double* yhi,
                    double* ylo, double* vhi, double* vlo);

// The refined solution of (I - K) x = 1 and the run length 1 + s . x from
// it. K is the m x m row-major kernel held as the pairs khi, klo; a holds the
// factors of I - khi (arl_engine_factor with carry = perm, the row numbers
// 0..m-1 as doubles), last and big what that factorisation left; s is the
// start row as the pairs shi, slo. x receives the solution (m), t and r are m
// doubles each of scratch. The first solve is refined by residuals
// 1 - (I - K) x formed in long double, twice, or once when that step moved
// the run length by at most `enough` relative (its error is then far less).
// On ARL_ENGINE_OK *arl receives the run length after the last step and
// *step_change the relative size of that step.
int32_t ext_refined_arl(const double* a, int32_t m, const double* perm, const double* last, double big,
                        const double* khi, const double* klo, const double* shi, const double* slo, double enough,
                        double* x, double* t, double* r, long double* arl, double* step_change);
// The same for (I - K) x = rhs (rhs[i] in the factors' original row order,
// nullptr: 1) and the value base + s . x (base 1: the run length); the step's
// size is relative to the value.
int32_t ext_refined_solve(const double* a, int32_t m, const double* perm, const double* last, double big,
                          const double* khi, const double* klo, const double* shi, const double* slo, const double* rhs,
                          long double base, double enough, double* x, double* t, double* r, long double* value,
                          double* step_change);

// The same for a kernel held in double alone (k, m x m, and the start row
// s): the system (I - K) x = 1 of the double entries, refined with residuals
// formed in long double, so that what remains is the entries' own rounding.
int32_t ext_refined_double(const double* a, int32_t m, const double* perm, const double* last, double big,
                           const double* k, const double* s, double enough, double* x, double* t, double* r,
                           long double* arl, double* step_change);

}  // namespace zbk
