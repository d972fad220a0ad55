// The scalar routines of the numerical library on arbitrary doubles.
//
// Input: a routine selector, a resume flag, then the arguments as bit
// patterns (8 bytes each).
//
// Checks for every routine: a fault is one of the module's documented codes,
// and where the routine's description says when it faults, no other argument
// faults. Value contracts where a routine states one: normal_cdf in [0, 1],
// num_erf in [-1, 1], num_erfc in [0, 2], num_exp not negative, the log
// tails not above 0, mills_ratio's result not negative, normal_quantile
// monotone on (0, 1) beyond its accuracy, and the interval probability between -1 and 1.
// With resume set, faults the module raises are resumed, as a host may do,
// and the routine must then end without a further unexpected fault.
//
// Also: inverse_gaussian_cdf stays in [0, 1] and never faults for finite
// arguments x, s >= 0.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "numeric/erf.h"
#include "numeric/exp.h"
#include "numeric/fp_limits.h"
#include "numeric/normal/cdf_difference.h"
#include "numeric/normal/inverse_gaussian.h"
#include "numeric/normal/quantile.h"
#include "numeric/normal/tails.h"
#include "numeric/normal_cdf.h"
#include "numeric/pow.h"
#include "platform/fault.h"
#include "platform/log.h"

namespace {

using namespace zbk;
using namespace zbk::fuzz;

// One call of a one-argument routine; a fault only where `may_fault` allows.
template <class F>
outcome call1(const char* name, F&& f, bool resume, bool may_fault) {
  const outcome out = guarded(static_cast<F&&>(f), resume);
  if (out.resumed > 0 && !documented_fault(out.first_resumed)) fail("%s: raised code 0x%08X", name, out.first_resumed);
  if (out.faulted && !documented_fault(out.code)) fail("%s: fault code 0x%08X", name, out.code);
  if ((out.faulted || out.resumed > 0) && !may_fault) {
    fail("%s: fault 0x%08X where none is documented", name, out.faulted ? out.code : out.first_resumed);
  }
  return out;
}

bool clean(const outcome& out) { return !out.faulted && out.resumed == 0; }

void check_range(const char* name, double x, double v, double lo, double hi) {
  if (!(v >= lo && v <= hi)) fail("%s(%a) = %a outside [%g, %g]", name, x, v, lo, hi);
}

// The smaller tail probability of p, the measure of the quantile's accuracy.
double tail_of(double p) { return p < 0.5 ? p : 1.0 - p; }

// normal_quantile at p and at a second probability `steps` ulps above it.
// The routine is accurate to about 1e-13 relative to the smaller tail
// probability (1e-12 in the far tail), so its rounding may put two close
// probabilities out of order: the two results must be in order when the
// probabilities lie further apart than that. The fixed values at 0 and 1 and
// the far-tail refinement's failure value stand outside the order.
void quantile_pair(double p, uint32_t steps, bool resume) {
  double a = 0.0;
  double b = 0.0;
  const bool inside = p >= 0.0 && p <= 1.0;  // no fault is documented there
  const outcome o1 = call1(
      "normal_quantile", [&] { a = normal_quantile(p); }, resume, !inside);
  if (!inside || !clean(o1)) return;
  if (!is_finite(a)) fail("normal_quantile(%a) = %a", p, a);
  uint64_t u = p == 0.0 ? 0 : bits_of(p);  // -0 as +0: the bits then increase with p
  u += steps;
  double p2;
  std::memcpy(&p2, &u, 8);
  if (!(p2 <= 1.0)) return;
  const outcome o2 = call1(
      "normal_quantile", [&] { b = normal_quantile(p2); }, resume, false);
  if (!clean(o2)) return;
  if (!is_finite(b)) fail("normal_quantile(%a) = %a", p2, b);
  const bool interior = p > 0.0 && p2 < 1.0 && a != NORMAL_QUANTILE_TAIL_FAILED && b != NORMAL_QUANTILE_TAIL_FAILED;
  const double band = 4e-12 * (tail_of(p) > tail_of(p2) ? tail_of(p) : tail_of(p2));
  if (interior && p2 - p > band && a > b) {
    fail("normal_quantile not monotone: (%a) = %a > (%a) = %a", p, a, p2, b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in(data, size);
  const uint8_t which = in.byte();
  const bool resume = (in.byte() & 1) != 0;
  const double x = in.bits_double();
  const double y = in.bits_double();
  const double z = in.bits_double();
  double v = 0.0;

  switch (which % 12) {
    case 0: {
      const outcome o = call1(
          "normal_cdf", [&] { v = normal_cdf(x); }, resume, is_nan(x));
      if (clean(o)) check_range("normal_cdf", x, v, 0.0, 1.0);
      break;
    }
    case 1: {
      const outcome o = call1(
          "num_erf", [&] { v = num_erf(x); }, resume, is_nan(x));
      if (clean(o)) check_range("num_erf", x, v, -1.0, 1.0);
      break;
    }
    case 2: {
      const outcome o = call1(
          "num_erfc", [&] { v = num_erfc(x); }, resume, is_nan(x));
      if (clean(o)) check_range("num_erfc", x, v, 0.0, 2.0);
      break;
    }
    case 3: {
      // Faults: a NaN, and arguments from the first whose scaling overflows.
      const bool may = is_nan(x) || x >= LOG_DBL_LARGEST;
      const outcome o = call1(
          "num_exp", [&] { v = num_exp(x); }, resume, may);
      if (clean(o) && !is_nan(x) && !(v >= 0.0)) fail("num_exp(%a) = %a", x, v);
      break;
    }
    case 4: quantile_pair(x, 1u << (bits_of(y) % 32), resume); break;
    case 5: {
      const bool finite_domain = is_finite(x) && is_finite(y) && x >= 0.0 && y >= 0.0;
      const bool may = !finite_domain;
      const outcome o = call1(
          "inverse_gaussian_cdf", [&] { v = inverse_gaussian_cdf(x, y); }, resume, may);
      if (clean(o) && finite_domain) {
        if (!(v >= 0.0 && v <= 1.0)) fail("inverse_gaussian_cdf(%a, %a) = %a outside [0, 1]", x, y, v);
      }
      break;
    }
    case 6:
      call1(
          "num_pow", [&] { v = num_pow(x, y); }, resume, true);
      break;
    case 7: {
      double r = 0.0;
      int rc = -1;
      const outcome o = call1(
          "mills_ratio", [&] { rc = mills_ratio(x, &r); }, resume, true);
      if (clean(o) && rc != 0 && rc != 1) fail("mills_ratio(%a) returned %d", x, rc);
      if (clean(o) && !is_nan(x) && !(r >= 0.0)) fail("mills_ratio(%a) = %a", x, r);
      break;
    }
    case 8:
      call1(
          "num_log1p", [&] { v = num_log1p(x); }, resume, true);
      break;
    case 9: {
      double lower = 1.0, upper = 1.0, density = 1.0;
      int rc = -1;
      const outcome o = call1(
          "normal_log_tails", [&] { rc = normal_log_tails(x, &lower, &upper, &density); }, resume, true);
      if (clean(o) && !is_nan(x)) {
        if (rc != 0 && rc != 1) fail("normal_log_tails(%a) returned %d", x, rc);
        if (!(density <= 0.0)) fail("normal_log_tails(%a): log density %a", x, density);
        if (rc == 0 && (!(lower <= 0.0) || !(upper <= 0.0))) fail("normal_log_tails(%a): %a, %a", x, lower, upper);
      }
      break;
    }
    case 10: {
      const outcome o = call1(
          "normal_cdf_difference", [&] { v = normal_cdf_difference(x, y, z); }, resume, true);
      // The short-interval series trusts c = a - b: only the other forms
      // have a stated range here.
      const bool long_interval = !is_nan(x) && !is_nan(y) && (x - y > 1e-4 || y - x > 1e-4);
      if (clean(o) && long_interval) check_range("normal_cdf_difference", x, v, -1.0, 1.0);
      break;
    }
    default:
      call1(
          "platform_log", [&] { v = platform_log(x); }, resume, !(x > 0.0) && !is_nan(x));
      break;
  }
  return 0;
}
