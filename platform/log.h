// The platform's natural logarithm with the module's fixed error mode.
#pragma once

namespace zbk {

// log(x) with the fixed error mode:
//   NaN            -> the NaN itself, tested quietly before anything else
//                     (missing values are negative NaNs);
//   +0 or -0       -> raises FAULT_FLT_DIVIDE_BY_ZERO; -inf if resumed;
//   x < 0 or -inf  -> raises FAULT_FLT_UNDERFLOW (0xC0000093); NaN if resumed;
//   otherwise      -> the C library's log.
// Results are exact relative to the platform's log: glibc picks an FMA variant
// at run time where the processor has FMA, so the last bit can differ between
// processors.
double platform_log(double x);

}  // namespace zbk
