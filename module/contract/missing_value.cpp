/*
 * Folds a character code to one canonical form, then encodes it as missing-value bits.
 */
#include "module/contract/call_contract.h"

namespace zbk {

uint64_t missing_value_for(uint16_t c) {
  uint16_t code = c;
  if (code >= 'a' && code <= 'z') code = static_cast<uint16_t>(code - 'a' + 'A');
  if (code == '_') code = '-';
  if ((code >= 'A' && code <= 'Z') || code == '-') {
    // The cast drops the high ones left by int promotion: 'M' (0x4D) gives 0xB2.
    const uint64_t complement = static_cast<uint8_t>(~code);
    return UINT64_C(0xFFFF000000000000) | (complement << 40);
  }
  return MISSING_ORDINARY;
}

}  // namespace zbk
