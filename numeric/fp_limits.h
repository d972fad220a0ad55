// Limits of double arithmetic that several routines share, each defined once.
// Routines that give one of them a name of their own (a contract's cut-off, a
// guard) alias it here, where the two are equal by design.
#pragma once

namespace zbk {

// The largest finite double, (2 - 2^-52) * 2^1023.
inline constexpr double DBL_LARGEST = 0x1.fffffffffffffp+1023;  // 1.7976931348623157e308 0x7FEFFFFFFFFFFFFF

// The double nearest the logarithm of the largest double (just below it):
// the first argument whose scaling step in num_exp overflows, and the bound
// of the callers whose exponential must stay finite.
inline constexpr double LOG_DBL_LARGEST = 0x1.62e42fefa39efp+9;  // 709.782712893384    0x40862E42FEFA39EF

// The exponential's underflow bound: below it num_exp returns +0 without an
// underflow condition, and callers skip the call. It is the double nearest
// -708.3964185, a little above the logarithm of the smallest normal double
// (-708.3964185322641), so e^x is still normal at the bound itself.
inline constexpr double EXP_UNDERFLOW_BOUND = -0x1.6232bdd76683cp+9;  // -708.3964185     0xC086232BDD76683C

}  // namespace zbk
