// EWMAARL through a guard-zoned call frame. Input: the bit patterns of delta,
// lambda and k (8 bytes each), then the initial flag byte of every slot and a
// pattern seed.
//
// Checks: the return code is RC_OK, RC_MISSING or RC_INVALID_ARG; the result
// is the ordinary missing value unless RC_OK (also after a fault); a
// successful run length is finite and at least 1; RC_INVALID_ARG sets the
// ARG_INVALID bit of exactly one slot and no other return sets any; no other
// byte of the frame, of the argument values or of the guard zones around
// them changes; a fault is one of the module's documented codes.
//
// Also: where the first point stays inside the limits with probability
// p >= 1/64, a successful run length is at least 1 + p/2 (a chart that
// signals at the first point only with probability 1 - p runs at least 1 + p
// points on average).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ewma/ewma_arl.h"
#include "fuzz/fuzz_support.h"
#include "module/contract/call_contract.h"
#include "module/ewma_arl_function.h"
#include "numeric/erf.h"
#include "numeric/normal_cdf.h"

namespace {

using namespace zbk;
using namespace zbk::fuzz;

constexpr size_t FRAME_BYTES = 40 + 16 * 3;

// The probability that the first EWMA point from the start value 0 stays
// inside the limits, for arguments the module accepted on its integral
// equation or Shewhart path (delta >= 0, 0 < lambda <= 1, k > 0). Evaluated
// under masked exceptions.
double first_point_inside(double delta, double lambda, double k) {
  const double h = k * std::sqrt(lambda / (2.0 - lambda));
  const double u = h / lambda;
  return normal_cdf(u - delta) - normal_cdf(-u - delta);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in(data, size);
  const uint64_t arg_bits[3] = {in.u64(), in.u64(), in.u64()};
  const uint8_t flags = in.byte();
  const uint8_t seed = in.byte();

  guarded_block frame(FRAME_BYTES, seed);
  guarded_block values(3 * sizeof(double), static_cast<uint8_t>(seed + 1));
  guarded_block result(sizeof(double), static_cast<uint8_t>(seed + 2));
  // The argument values, and each slot's flag byte and value pointer; the
  // header and the other slot bytes keep the guard pattern's continuation.
  std::memcpy(values.data(), arg_bits, sizeof arg_bits);
  for (int i = 0; i < 3; ++i) {
    unsigned char* s = frame.data() + 40 + 16 * i;
    s[1] = flags;
    const double* p = values.as<double>() + i;
    std::memcpy(s + 8, &p, sizeof p);
  }
  unsigned char frame_before[FRAME_BYTES];
  std::memcpy(frame_before, frame.data(), FRAME_BYTES);
  const uint64_t result_preset = 0x7FF4A5A5A5A5A5A5u ^ seed;
  std::memcpy(result.data(), &result_preset, 8);

  int64_t rc = -1;
  outcome out;
  {
    armed zones(frame, values, result);
    out = guarded([&] { rc = ewma_arl(frame.as<call_frame>(), result.as<double>()); });
  }

  if (!frame.intact() || !values.intact() || !result.intact()) fail("a guard zone changed");
  if (std::memcmp(values.data(), arg_bits, sizeof arg_bits) != 0) fail("an argument value was written");
  int flagged = 0;
  for (size_t i = 0; i < FRAME_BYTES; ++i) {
    const unsigned char now = frame.data()[i];
    const unsigned char was = frame_before[i];
    if (now == was) continue;
    const bool flag_byte = i >= 40 && (i - 40) % 16 == 1;
    if (!flag_byte || (now ^ was) != ARG_INVALID) fail("frame byte %zu changed from 0x%02X to 0x%02X", i, was, now);
    ++flagged;
  }
  if (flagged > 1) fail("%d slots flagged", flagged);
  uint64_t result_bits;
  std::memcpy(&result_bits, result.data(), 8);

  if (out.faulted) {
    if (!documented_fault(out.code)) fail("fault code 0x%08X", out.code);
    if (flagged != 0) fail("a faulting call flagged a slot");
    if (result_bits != MISSING_ORDINARY) fail("result 0x%016llX after a fault", (unsigned long long)result_bits);
    return 0;
  }
  if (rc != RC_OK && rc != RC_MISSING && rc != RC_INVALID_ARG) fail("return code %lld", (long long)rc);
  // With the flag byte's bit 0 already set the or-ed bit shows no change.
  const bool flag_visible = (flags & ARG_INVALID) == 0;
  if (rc == RC_INVALID_ARG && flag_visible && flagged != 1) fail("RC_INVALID_ARG without a flagged slot");
  if (rc != RC_INVALID_ARG && flagged != 0) fail("return code %lld with a flagged slot", (long long)rc);
  if (rc != RC_OK) {
    if (result_bits != MISSING_ORDINARY)
      fail("result 0x%016llX with return code %lld", (unsigned long long)result_bits, (long long)rc);
    return 0;
  }
  double arl;
  std::memcpy(&arl, &result_bits, 8);
  if (!is_finite(arl) || !(arl >= 1.0))
    fail("run length %a (0x%016llX) reported as success", arl, (unsigned long long)result_bits);

  {
    double a[3];
    std::memcpy(a, arg_bits, sizeof a);
    const double p = first_point_inside(a[0], a[1], a[2]);
    // A relative margin of 2^-40 covers the rounding of h and u, which the
    // module may form in another grouping.
    if (p >= 1.0 / 64.0 && arl < 1.0 + 0.5 * p * (1.0 - 0x1p-40)) {
      fail("run length %.17g below 1 + p/2 with p = %.17g for (%a, %a, %a)", arl, p, a[0], a[1], a[2]);
    }
  }
  return 0;
}
