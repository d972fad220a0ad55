// Test helpers: bit patterns and guarded calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "numeric/bits.h"

namespace zbk::test {

inline std::string hex(double v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(as_bits(v)));
  return buf;
}

}  // namespace zbk::test

// Compares the bit pattern of a double with an expected pattern.
#define EXPECT_BITS(value, pattern) EXPECT_EQ(::zbk::test::hex(value), ::zbk::test::hex(::zbk::from_bits(pattern)))
