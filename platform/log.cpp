#include "platform/log.h"

#include <cmath>
#include <limits>

#include "platform/fault.h"

namespace zbk {

double platform_log(double x) {
  // Quiet test first: a missing value is a negative NaN, and neither a sign
  // test nor an ordered comparison may see it.
  if (x != x) return x;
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
