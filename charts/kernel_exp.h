// The exponential of the accurate engine's double kernel: exp(x) for
// -50 <= x <= 0 (the kernel's entries are cut to 0 below -50), in steps that
// a vector unit takes as they are, so that the scalar form here and the AVX
// form of charts/double_kernel_avx.cpp give the same bits. x = n ln2 + r with
// n = trunc(x log2(e) - 1/2) (an integer near x/ln2, |r| <= ln2/2 + 2^-40),
// ln2 split into a 32-bit high part (n times it is exact, and x - n hi is
// then exact by Sterbenz's lemma) and the rest; exp(r) by its Taylor
// polynomial of degree 13 (truncation below 4.3e-18 relative) by Estrin's
// scheme, times 2^n from its bits (n >= -73: a normal number, an exact
// scaling). Error at most 4.5 units of 2^-53 relative (the polynomial's
// roundings: four additions on the way of the leading terms, each within
// 2^-53 of a sum below 1.5, and the products' far smaller parts). The constants are the nearest doubles (tools/extended_constants.py
// prints them). Not for the module: EWMAARL's exponential is numeric/exp.h.
#pragma once

#include <cstdint>

#include "numeric/bits.h"

namespace zbk {

inline constexpr double KERNEL_EXP_FLOOR = -50.0;

namespace kernel_exp_detail {

inline constexpr double LOG2E = 0x1.71547652b82fep+0;    // 1/ln2 = 1.4426950408889634
inline constexpr double LN2_HI = 0x1.62e42fee00000p-1;   // ln2, high 32 bits
inline constexpr double LN2_LO = 0x1.a39ef35793c76p-33;  // the rest
// 1/i!, i = 2 .. 13.
inline constexpr double F2 = 0x1.0000000000000p-1;
inline constexpr double F3 = 0x1.5555555555555p-3;
inline constexpr double F4 = 0x1.5555555555555p-5;
inline constexpr double F5 = 0x1.1111111111111p-7;
inline constexpr double F6 = 0x1.6c16c16c16c17p-10;
inline constexpr double F7 = 0x1.a01a01a01a01ap-13;
inline constexpr double F8 = 0x1.a01a01a01a01ap-16;
inline constexpr double F9 = 0x1.71de3a556c734p-19;
inline constexpr double F10 = 0x1.27e4fb7789f5cp-22;
inline constexpr double F11 = 0x1.ae64567f544e4p-26;
inline constexpr double F12 = 0x1.1eed8eff8d898p-29;
inline constexpr double F13 = 0x1.6124613a86d09p-33;

// exp(r) for |r| <= ln2/2 + 2^-40 by Estrin's scheme: the terms in pairs
// (c_i + c_(i+1) r), the pairs by r^2, those by r^4 and r^8, so that the
// chain of dependent operations is 8 long rather than Horner's 26.
inline double poly(double r) {
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double q01 = 1.0 + r;
  const double q23 = F2 + F3 * r;
  const double q45 = F4 + F5 * r;
  const double q67 = F6 + F7 * r;
  const double q89 = F8 + F9 * r;
  const double q1011 = F10 + F11 * r;
  const double q1213 = F12 + F13 * r;
  const double s03 = q01 + r2 * q23;
  const double s47 = q45 + r2 * q67;
  const double s811 = q89 + r2 * q1011;
  const double t07 = s03 + r4 * s47;
  const double t813 = s811 + r4 * q1213;
  return t07 + r8 * t813;
}

}  // namespace kernel_exp_detail

// x in [KERNEL_EXP_FLOOR, 0].
inline double kernel_exp(double x) {
  using namespace kernel_exp_detail;
  const auto n = static_cast<int32_t>(x * LOG2E - 0.5);  // toward zero: -73 <= n <= 0
  const auto nd = static_cast<double>(n);
  const double r = (x - nd * LN2_HI) - nd * LN2_LO;
  const double scale = from_bits(static_cast<uint64_t>(static_cast<int64_t>(n) + 1023) << 52);
  return poly(r) * scale;
}

}  // namespace zbk
