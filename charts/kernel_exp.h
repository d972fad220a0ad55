// The exponential of the accurate engine's double kernel: exp(x) for
// -50 <= x <= 0 (the kernel's entries are cut to 0 below -50), inline and
// without branches in its steps, so that the loop over a kernel row keeps
// its pace. x = (32 n + j) ln2/32 + r, |r| <= ln2/64 (+ a rounding), with
// ln2/32 split into a 32-bit high part (n times it is exact for |n| < 2^21,
// and x - n hi is then exact by Sterbenz's lemma) and the rest; exp(r) by its
// Taylor polynomial of degree 6 (truncation below 3.5e-18 relative), times
// 2^(j/32) from a table and 2^q from its bits (q >= -73: a normal number, an
// exact scaling). Error at most 2.1 units of 2^-53 relative (the
// polynomial's rounding, the table's and the product's). The constants are
// the nearest doubles (tools/extended_constants.py prints them). Not for the
// module: EWMAARL's exponential is numeric/exp.h.
#pragma once

#include <cstdint>

#include "numeric/bits.h"

namespace zbk {

inline constexpr double KERNEL_EXP_FLOOR = -50.0;

namespace kernel_exp_detail {

inline constexpr double THIRTYTWO_BY_LN2 = 0x1.71547652b82fep+5;  // 32/ln2 = 46.16624130844683
inline constexpr double LN2_32_HI = 0x1.62e42fee00000p-6;         // ln2/32, high 32 bits
inline constexpr double LN2_32_LO = 0x1.a39ef35793c76p-38;        // the rest

inline constexpr double EXP2_32[32] = {
    0x1.0000000000000p+0,  // 2^(0/32)
    0x1.059b0d3158574p+0,  // 2^(1/32)
    0x1.0b5586cf9890fp+0,  // 2^(2/32)
    0x1.11301d0125b51p+0,  // 2^(3/32)
    0x1.172b83c7d517bp+0,  // 2^(4/32)
    0x1.1d4873168b9aap+0,  // 2^(5/32)
    0x1.2387a6e756238p+0,  // 2^(6/32)
    0x1.29e9df51fdee1p+0,  // 2^(7/32)
    0x1.306fe0a31b715p+0,  // 2^(8/32)
    0x1.371a7373aa9cbp+0,  // 2^(9/32)
    0x1.3dea64c123422p+0,  // 2^(10/32)
    0x1.44e086061892dp+0,  // 2^(11/32)
    0x1.4bfdad5362a27p+0,  // 2^(12/32)
    0x1.5342b569d4f82p+0,  // 2^(13/32)
    0x1.5ab07dd485429p+0,  // 2^(14/32)
    0x1.6247eb03a5585p+0,  // 2^(15/32)
    0x1.6a09e667f3bcdp+0,  // 2^(16/32)
    0x1.71f75e8ec5f74p+0,  // 2^(17/32)
    0x1.7a11473eb0187p+0,  // 2^(18/32)
    0x1.82589994cce13p+0,  // 2^(19/32)
    0x1.8ace5422aa0dbp+0,  // 2^(20/32)
    0x1.93737b0cdc5e5p+0,  // 2^(21/32)
    0x1.9c49182a3f090p+0,  // 2^(22/32)
    0x1.a5503b23e255dp+0,  // 2^(23/32)
    0x1.ae89f995ad3adp+0,  // 2^(24/32)
    0x1.b7f76f2fb5e47p+0,  // 2^(25/32)
    0x1.c199bdd85529cp+0,  // 2^(26/32)
    0x1.cb720dcef9069p+0,  // 2^(27/32)
    0x1.d5818dcfba487p+0,  // 2^(28/32)
    0x1.dfc97337b9b5fp+0,  // 2^(29/32)
    0x1.ea4afa2a490dap+0,  // 2^(30/32)
    0x1.f50765b6e4540p+0,  // 2^(31/32)
};

}  // namespace kernel_exp_detail

inline double kernel_exp(double x) {
  using namespace kernel_exp_detail;
  const double t = x * THIRTYTWO_BY_LN2;  // -2309 < t <= 0
  const auto n = static_cast<int32_t>(t - 0.5);  // t rounded, halves away from zero (any near n will do)
  const auto nd = static_cast<double>(n);
  const double r = (x - nd * LN2_32_HI) - nd * LN2_32_LO;
  const int32_t j = n & 31;
  const int32_t q = (n - j) / 32;
  const double scale = from_bits(static_cast<uint64_t>(q + 1023) << 52);
  const double p =
      1.0 + r * (1.0 + r * (0.5 + r * (0x1.5555555555555p-3 + r * (0x1.5555555555555p-5 +
                                                                   r * (0x1.1111111111111p-7 + r * 0x1.6c16c16c16c17p-10)))));
  return (EXP2_32[j] * p) * scale;
}

}  // namespace zbk
