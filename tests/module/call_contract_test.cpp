// The call contract: return codes, layouts and the host's missing values.
#include <gtest/gtest.h>

#include <cstddef>

#include "module/contract/call_contract.h"
#include "support/bits.h"

namespace zbk {
namespace {

TEST(CallContract, ReturnCodesAndLayout) {
  EXPECT_EQ(RC_OK, 0);
  EXPECT_EQ(RC_MISSING, 0x1D801);
  EXPECT_EQ(RC_INVALID_ARG, 0x1D804);
  EXPECT_EQ(ARG_INVALID, 0x01);
  EXPECT_EQ(offsetof(call_frame, args) + 1 * sizeof(argument_slot) + offsetof(argument_slot, arg_flags), 57u);
  EXPECT_BITS(from_bits(MISSING_ORDINARY), 0xFFFFD10000000000);
}

TEST(CallContract, MissingValueForEveryKindOfCharacter) {
  struct row {
    uint16_t c;
    uint64_t pattern;
  };
  const row rows[] = {
      {'A', 0xFFFFBE0000000000},
      {'a', 0xFFFFBE0000000000},
      {'B', 0xFFFFBD0000000000},
      {'M', 0xFFFFB20000000000},
      {'m', 0xFFFFB20000000000},
      {'Z', 0xFFFFA50000000000},
      {'z', 0xFFFFA50000000000},
      {'-', 0xFFFFD20000000000},
      {'_', 0xFFFFD20000000000},
      {'.', 0xFFFFD10000000000},
      {'@', 0xFFFFD10000000000},
      {'[', 0xFFFFD10000000000},  // beside A and Z
      {'`', 0xFFFFD10000000000},
      {'{', 0xFFFFD10000000000},
      {'0', 0xFFFFD10000000000},
      {' ', 0xFFFFD10000000000},
      {0, 0xFFFFD10000000000},
      {0x00C9, 0xFFFFD10000000000},  // E acute
      // Characters whose low byte is a letter or a dash are not letters or dashes.
      {0x0141, 0xFFFFD10000000000},
      {0x0161, 0xFFFFD10000000000},
      {0x012D, 0xFFFFD10000000000},
      {0x015F, 0xFFFFD10000000000},
      {0xFF41, 0xFFFFD10000000000},
      {0xFFFF, 0xFFFFD10000000000},
  };
  for (const row& r : rows) EXPECT_BITS(from_bits(missing_value_for(r.c)), r.pattern) << "character " << r.c;
  // Every letter: two bytes 0xFF, the complement of the upper-case code, five zeros.
  for (uint16_t c = 'A'; c <= 'Z'; ++c) {
    const uint64_t expected = UINT64_C(0xFFFF000000000000) | (static_cast<uint64_t>(0xFF - c) << 40);
    EXPECT_EQ(missing_value_for(c), expected) << static_cast<char>(c);
    EXPECT_EQ(missing_value_for(static_cast<uint16_t>(c + 32)), expected) << static_cast<char>(c + 32);
  }
}

TEST(CallContract, EveryMissingValueCountsAsMissingOnInput) {
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    ASSERT_TRUE(exponent_all_ones(missing_value_for(static_cast<uint16_t>(c)))) << c;
  }
}

}  // namespace
}  // namespace zbk
