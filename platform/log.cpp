#include "platform/log.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/fault.h"

namespace zbk {

double platform_log(double x) {
  // Quiet test first: a missing value is a negative NaN, and neither a sign
  // test nor an ordered comparison may see it. The test is made on the bit
  // pattern: even the quiet comparison x != x raises the invalid operation
  // for a signalling NaN.
  if ((std::bit_cast<uint64_t>(x) & UINT64_C(0x7FFFFFFFFFFFFFFF)) > UINT64_C(0x7FF0000000000000)) return x;
  if (x == 0.0) {
    // The C library would trap a second time: answer the pole ourselves.
    fault_raise(FAULT_FLT_DIVIDE_BY_ZERO);
    return -std::numeric_limits<double>::infinity();
  }
  if (x < 0.0) {  // includes -inf
    fault_raise(FAULT_FLT_UNDERFLOW);
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::log(x);
}

}  // namespace zbk
