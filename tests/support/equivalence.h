// Test helper for holding a fast path to its literal reference: both run
// under the host's guard from the same MXCSR at entry, and everything a
// caller can observe is compared (faults, resumed raises, MXCSR afterwards
// with its masks and all six flags, and the output bits).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/fault_guard.h"
#include "numeric/bits.h"
#include "platform/mxcsr.h"

namespace zbk::test {

// Control states at entry: the module state, stale flags (every flag, or
// some), all masked, each other rounding mode, DAZ, FTZ, one more mask.
inline constexpr uint32_t ENTRY_STATES[] = {0x1900, 0x193F, 0x1921, 0x1912, 0x1F80, 0x1FBF,
                                            0x3900, 0x5900, 0x7900, 0x1940, 0x9900, 0x1980};

struct observed {
  host::guarded_outcome outcome;
  uint32_t mxcsr = 0;
  std::vector<uint64_t> bits;  // the outputs, as patterns
};

// Runs f under the guard with MXCSR set to `entry` first; `collect` appends
// the outputs' bit patterns afterwards (also after a fault).
template <class F, class C>
observed observe(uint32_t entry, bool resume, F&& f, C&& collect) {
  observed o;
  o.outcome = host::run_guarded_fn(
      [&] {
        mxcsr_write(entry);
        f();
      },
      resume);
  o.mxcsr = host::last_guarded_mxcsr();
  collect(o.bits);
  return o;
}

inline void append_bits(std::vector<uint64_t>& out, const double* v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(as_bits(v[i]));
}

// "" when the two runs agree in everything observable; otherwise the first
// difference.
inline std::string difference(const observed& fast, const observed& literal) {
  char buf[200];
  const auto& a = fast.outcome;
  const auto& b = literal.outcome;
  if (a.faulted != b.faulted || a.code != b.code) {
    std::snprintf(buf, sizeof buf, "fault %d/%08X, literal %d/%08X", a.faulted, a.code, b.faulted, b.code);
    return buf;
  }
  if (a.resumed != b.resumed || std::memcmp(a.resumed_codes, b.resumed_codes, sizeof a.resumed_codes) != 0) {
    std::snprintf(buf, sizeof buf, "resumed %d (first %08X), literal %d (first %08X)", a.resumed, a.resumed_codes[0],
                  b.resumed, b.resumed_codes[0]);
    return buf;
  }
  if (fast.mxcsr != literal.mxcsr) {
    std::snprintf(buf, sizeof buf, "MXCSR %04X, literal %04X", fast.mxcsr, literal.mxcsr);
    return buf;
  }
  if (fast.bits.size() != literal.bits.size()) return "output sizes differ";
  for (size_t i = 0; i < fast.bits.size(); ++i) {
    if (fast.bits[i] != literal.bits[i]) {
      std::snprintf(buf, sizeof buf, "output %zu: %016" PRIX64 ", literal %016" PRIX64, i, fast.bits[i],
                    literal.bits[i]);
      return buf;
    }
  }
  return "";
}

// A double of random sign and significand with a binary exponent in
// [low, high] (unbiased), from the generator's raw bits alone.
inline double random_double(std::mt19937_64& rng, int low, int high) {
  const uint64_t raw = rng();
  const int span = high - low + 1;
  const int exponent = low + static_cast<int>((raw >> 53) % static_cast<uint64_t>(span));
  const uint64_t field = static_cast<uint64_t>(exponent + 1023);
  return from_bits((raw & UINT64_C(0x800FFFFFFFFFFFFF)) | (field << 52));
}

}  // namespace zbk::test
