// Reinterpretation of doubles as bit patterns, in one place.
#pragma once

#include <bit>
#include <cstdint>

namespace zbk {

inline constexpr uint64_t as_bits(double x) { return std::bit_cast<uint64_t>(x); }
inline constexpr double from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }

inline constexpr uint32_t high_word(double x) { return static_cast<uint32_t>(as_bits(x) >> 32); }
inline constexpr uint32_t low_word(double x) { return static_cast<uint32_t>(as_bits(x)); }
inline constexpr double from_words(uint32_t high, uint32_t low) {
  return from_bits((static_cast<uint64_t>(high) << 32) | low);
}
// The same double with the lower 32 bits of its pattern cleared.
inline constexpr double low_part_zeroed(double x) { return from_bits(as_bits(x) & UINT64_C(0xFFFFFFFF00000000)); }

// All 11 exponent bits set: an infinity, a NaN, or a host missing value.
inline constexpr bool exponent_all_ones(uint64_t bits) {
  return (bits & UINT64_C(0x7FF0000000000000)) == UINT64_C(0x7FF0000000000000);
}

}  // namespace zbk
