// W. J. Cody's coefficient sets for erf and erfc (routine CALERF), numbered
// from 0 in CALERF's order: A0..A4 and B0..B3 for |x| <= 0.46875, C0..C8 and
// D0..D7 for 0.46875 < |x| <= 4, P0..P5 and Q0..Q4 for |x| > 4.
#pragma once

#include <cstdint>

#include "numeric/bits.h"

namespace zbk::erf_data {

// The leading coefficient sits last: erf_small_range starts Horner's scheme at A[4], then takes
// A[0] to A[3], so sorting the entries by power would change the polynomial. At z = 0 only A[3] /
// B[3] = 3209.3776 / 2844.2368 = 1.128379 remains, the slope 2/sqrt(pi) of erf.
inline constexpr double A[5] = {
    from_bits(0x400949FB3ED443E9),  // 3.1611237438705655
    from_bits(0x405C774E4D365DA3),  // 113.86415415105016
    from_bits(0x407797C38897528B),  // 377.485237685302
    from_bits(0x40A912C1535D121A),  // 3209.3775891384694
    from_bits(0x3FC7C7905A31C322),  // 0.18577770618460315
};
// The s^4 coefficient is an implied 1, hence four entries for degree four. With s >= 0 and
// positive entries the denominator is at least B[3], so the division cannot meet a zero.
inline constexpr double B[4] = {
    from_bits(0x403799EE342FB2DE),  // 23.601290952344122
    from_bits(0x406E80C9D57E55B8),  // 244.02463793444417
    from_bits(0x40940A77529CADC8),  // 1282.6165260773723
    from_bits(0x40A63879423B87AD),  // 2844.236833439171
};
// C[8] leads and C[7] is the constant term; the variable is a itself, not its square.
inline constexpr double C[9] = {
    from_bits(0x3FE20DD508EB103E),  // 0.5641884969886701
    from_bits(0x4021C42C35B8BC02),  // 8.883149794388377
    from_bits(0x405087A0D1C420D0),  // 66.11919063714163
    from_bits(0x4072AA2986ABA462),  // 298.6351381974001
    from_bits(0x408B8F9E262B9FA3),  // 881.952221241769
    from_bits(0x409AC030C15DC8D7),  // 1712.0476126340707
    from_bits(0x40A0062821236F6B),  // 2051.0783778260716
    from_bits(0x4093395B7FD2FC8E),  // 1230.3393547979972
    from_bits(0x3E571E703C5F5815),  // 2.1531153547440383e-08
};
// Monic like B, with the a^8 coefficient implied.
inline constexpr double D[8] = {
    from_bits(0x402F7D66F486DED5),  // 15.744926110709835
    from_bits(0x405D6C69B0FFCDE7),  // 117.6939508913125
    from_bits(0x4080C972E588749E),  // 537.1811018620099
    from_bits(0x4099558EECA29D27),  // 1621.3895745666903
    from_bits(0x40A9B599356D1202),  // 3290.7992357334597
    from_bits(0x40B10A9E7CB10E86),  // 4362.619090143247
    from_bits(0x40AADEBC3FC90DBD),  // 3439.3676741437216
    from_bits(0x4093395B7FD35F61),  // 1230.3393548037495
};
// P[5] leads, and a final factor d after P[4] leaves no constant term, so the correction vanishes
// as a grows. The signs are positive because erfc_large_range subtracts the quotient.
inline constexpr double P[6] = {
    from_bits(0x3FD38A78B9F065F6),  // 0.30532663496123236
    from_bits(0x3FD70FE40E2425B8),  // 0.36034489994980445
    from_bits(0x3FC0199D980A842F),  // 0.12578172611122926
    from_bits(0x3F9078448CD6C5B5),  // 0.016083785148742275
    from_bits(0x3F4595FD0D71E33C),  // 0.0006587491615298378
    from_bits(0x3F90B4FB18B485C7),  // 0.016315387137302097
};
// Monic in d = 1/a^2, which stays below 0.0625. For small d the quotient is near d * P[4] / Q[4] =
// 0.282095 * d, matching the asymptotic term d / (2 sqrt(pi)).
inline constexpr double Q[5] = {
    from_bits(0x40048C54508800DB),  // 2.568520192289822
    from_bits(0x3FFDF79D6855F0AD),  // 1.8729528499234604
    from_bits(0x3FE0E4993E122C39),  // 0.5279051029514285
    from_bits(0x3FAEFC42917D7DE7),  // 0.06051834131244132
    from_bits(0x3F632147A014BAD1),  // 0.0023352049762686918
};

// Tiny-argument threshold of the small range: 4.2e-16 (not 1.11e-16).
inline constexpr double SMALL_TINY = from_bits(0x3CBE43A1EC3CF706);

}  // namespace zbk::erf_data
