// The call contract of a catalogue function: the call frame, the argument
// slots, the return codes and the host's missing values.
//
// Binary layout (little-endian, x86-64):
//   call_frame     offset 0   40 bytes   header, the host's: never read or written
//                  offset 40 + 16*(i-1)  argument_slot of argument i (i = 1, 2, ...)
//   argument_slot  offset 0   1 byte     the host's; not touched
//                  offset 1   1 byte     arg_flags; bit 0 = ARG_INVALID, only ever or-ed in
//                  offset 2   6 bytes    the host's; not touched
//                  offset 8   8 bytes    value_ptr: pointer to the argument's double
// A catalogue function is called as (call_frame*, double* result) and returns
// its return code as a 64-bit integer whose upper half is zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zobekrun/missing_value.h"

namespace zbk {

struct argument_slot {
  uint8_t host_byte;        // 0
  uint8_t arg_flags;        // 1
  uint8_t host_bytes[6];    // 2
  const double* value_ptr;  // 8
};
static_assert(sizeof(argument_slot) == 16);
static_assert(offsetof(argument_slot, arg_flags) == 1);
static_assert(offsetof(argument_slot, value_ptr) == 8);

struct call_frame {
  uint8_t header[40];     // 0
  argument_slot args[1];  // 40: as many slots as the function takes
};
static_assert(offsetof(call_frame, args) == 40);

inline constexpr uint8_t ARG_INVALID = 0x01;

// Return codes of a catalogue function.
inline constexpr int64_t RC_OK = 0;
inline constexpr int64_t RC_MISSING = 120833;      // 0x1D801
inline constexpr int64_t RC_INVALID_ARG = 120836;  // 0x1D804

using catalogue_function = int64_t (*)(call_frame* frame, double* result);

// The host's missing values (MISSING_ORDINARY, missing_value_for) come from
// zobekrun/missing_value.h.

}  // namespace zbk
