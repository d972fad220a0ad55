// The constants of num_exp's steps, shared with the instruction-set variants
// that perform the same steps lane by lane.
#pragma once

namespace zbk {

inline constexpr double EXP_LOG2_E = 0x1.71547652b82fep+0;      // 1.4426950408889634 0x3FF71547652B82FE
inline constexpr double EXP_MINUS_LN2 = -0x1.62e42fefa39efp-1;  // -0.6931471805599453 0xBFE62E42FEFA39EF
inline constexpr double EXP_P0 = 0x1p-2;                        // 0.25               0x3FD0000000000000
inline constexpr double EXP_P1 = 0x1.c70e46fb3f6e0p-8;          // 0.006943600015117929 0x3F7C70E46FB3F6E0
inline constexpr double EXP_P2 = 0x1.152a46f58dc1cp-16;         // 1.6520330026827912e-05 0x3EF152A46F58DC1C
inline constexpr double EXP_Q0 = 0x1p-1;                        // 0.5                0x3FE0000000000000
inline constexpr double EXP_Q1 = 0x1.c718e714251b3p-5;          // 0.05555386669690012 0x3FAC718E714251B3
inline constexpr double EXP_Q2 = 0x1.03f996fde3809p-11;         // 0.0004958628849054413 0x3F403F996FDE3809

}  // namespace zbk
