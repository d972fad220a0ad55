/* The host's missing values: NaN bit patterns that the host reads as "no
 * number". The ordinary one is 0xFFFFD10000000000; a special missing value is
 * coded by a character: bytes FF FF, then the complement of the code
 * character, then five zero bytes. On input every double whose exponent bits
 * are all ones counts as missing.
 *
 * Dependency-free and valid C11 and C++17: the numerical library, the module
 * and a host all include it. Integer code only. */
#ifndef ZOBEKRUN_MISSING_VALUE_H
#define ZOBEKRUN_MISSING_VALUE_H

#include <stdint.h>

/* The ordinary missing value. */
#define ZBK_MISSING_ORDINARY UINT64_C(0xFFFFD10000000000)

/* The bit pattern of the missing value for the 16-bit character code c:
 * letters A..Z in either case give 0xFFFFBE0000000000 (A) ..
 * 0xFFFFA50000000000 (Z), '-' and '_' give 0xFFFFD20000000000, '.' and every
 * other character the ordinary missing value. */
static inline uint64_t zbk_missing_value_for(uint16_t c) {
  uint16_t code = c;
  if (code >= 'a' && code <= 'z') code = (uint16_t)(code - 'a' + 'A');
  if (code == '_') code = '-';
  if ((code >= 'A' && code <= 'Z') || code == '-') {
    const uint64_t complement = (uint8_t)~code;
    return UINT64_C(0xFFFF000000000000) | (complement << 40);
  }
  return ZBK_MISSING_ORDINARY;
}

/* Whether a double's bit pattern counts as missing on input: all 11 exponent
 * bits set (an infinity, a NaN or a host missing value). */
static inline int zbk_is_missing_bits(uint64_t bits) {
  return (bits & UINT64_C(0x7FF0000000000000)) == UINT64_C(0x7FF0000000000000);
}

#ifdef __cplusplus
namespace zbk {
inline constexpr uint64_t MISSING_ORDINARY = ZBK_MISSING_ORDINARY;
inline uint64_t missing_value_for(uint16_t c) { return zbk_missing_value_for(c); }
}  // namespace zbk
#endif

#endif /* ZOBEKRUN_MISSING_VALUE_H */
