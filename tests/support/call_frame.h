// Test helper: a call frame for a three-argument catalogue function whose
// header and host-owned slot bytes are filled with a pattern, so a test can
// check afterwards that the call changed nothing but the ARG_INVALID bit of
// the one slot it rejected.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "module/contract/call_contract.h"
#include "numeric/bits.h"

namespace zbk::test {

struct patterned_frame {
  static constexpr int ARGS = 3;
  static constexpr int BYTES = 40 + 16 * ARGS;

  alignas(16) unsigned char bytes[BYTES];
  unsigned char before[BYTES];
  double values[ARGS];
  uint64_t original[ARGS];

  // Arguments by bit pattern. `flags` is the initial arg_flags byte of every
  // slot (any bits: a function only ever ors ARG_INVALID into it).
  patterned_frame(uint64_t a1, uint64_t a2, uint64_t a3, uint8_t flags = 0x5A, uint8_t seed = 0xC3) {
    for (int i = 0; i < BYTES; ++i) bytes[i] = static_cast<unsigned char>(seed + 37 * i);
    const uint64_t args[ARGS] = {a1, a2, a3};
    for (int i = 0; i < ARGS; ++i) {
      std::memcpy(&values[i], &args[i], 8);
      original[i] = args[i];
      bytes[40 + 16 * i + 1] = flags;
      set_pointer(i + 1, &values[i]);
    }
    std::memcpy(before, bytes, BYTES);
  }

  void set_pointer(int slot, const double* p) {
    std::memcpy(bytes + 40 + 16 * (slot - 1) + 8, &p, 8);
    std::memcpy(before + 40 + 16 * (slot - 1) + 8, &p, 8);
  }

  call_frame* frame() { return reinterpret_cast<call_frame*>(bytes); }

  // "" when the frame equals its state before the call except that bit 0 of
  // the flag byte of `flagged_slot` (1..3, or 0 for none) may have been or-ed
  // in; otherwise a description of the first difference.
  std::string changes(int flagged_slot) const {
    unsigned char expected[BYTES];
    std::memcpy(expected, before, BYTES);
    if (flagged_slot > 0) expected[40 + 16 * (flagged_slot - 1) + 1] |= ARG_INVALID;
    for (int i = 0; i < BYTES; ++i) {
      if (bytes[i] != expected[i]) {
        return "byte " + std::to_string(i) + " is " + std::to_string(bytes[i]) + ", expected " +
               std::to_string(expected[i]);
      }
    }
    for (int i = 0; i < ARGS; ++i) {
      if (std::memcmp(&values[i], &original[i], 8) != 0) return "argument " + std::to_string(i + 1) + " was written";
    }
    return "";
  }
};

}  // namespace zbk::test
