// Floating-point control and status register (MXCSR) of the calling thread.
#pragma once

#include <xmmintrin.h>
#include <cstdint>

namespace zbk {

// Status flags (sticky), bits 0 to 5.
inline constexpr uint32_t MXCSR_FLAG_INVALID = 0x0001;
inline constexpr uint32_t MXCSR_FLAG_DENORMAL = 0x0002;
inline constexpr uint32_t MXCSR_FLAG_DIVZERO = 0x0004;
inline constexpr uint32_t MXCSR_FLAG_OVERFLOW = 0x0008;
inline constexpr uint32_t MXCSR_FLAG_UNDERFLOW = 0x0010;
inline constexpr uint32_t MXCSR_FLAG_PRECISION = 0x0020;
inline constexpr uint32_t MXCSR_FLAGS_ALL = 0x003F;
// The flags that a delegated computation reports as a fault.
inline constexpr uint32_t MXCSR_FAULT_FLAGS = MXCSR_FLAG_INVALID | MXCSR_FLAG_DIVZERO | MXCSR_FLAG_OVERFLOW;

inline constexpr uint32_t MXCSR_DAZ = 0x0040;  // denormals are zero

// Exception masks, bits 7 to 12.
inline constexpr uint32_t MXCSR_MASK_INVALID = 0x0080;
inline constexpr uint32_t MXCSR_MASK_DENORMAL = 0x0100;
inline constexpr uint32_t MXCSR_MASK_DIVZERO = 0x0200;
inline constexpr uint32_t MXCSR_MASK_OVERFLOW = 0x0400;
inline constexpr uint32_t MXCSR_MASK_UNDERFLOW = 0x0800;
inline constexpr uint32_t MXCSR_MASK_PRECISION = 0x1000;
inline constexpr uint32_t MXCSR_MASKS_ALL = 0x1F80;

inline constexpr uint32_t MXCSR_ROUNDING = 0x6000;  // bits 13 and 14; 0 = to nearest even
inline constexpr uint32_t MXCSR_FTZ = 0x8000;       // flush to zero

// All six exceptions masked, flags clear, round to nearest: the processor default.
inline constexpr uint32_t MXCSR_ALL_MASKED = 0x1F80;
// The module control state: precision, underflow and denormal masked; invalid
// operation, division by zero and overflow trap.
inline constexpr uint32_t MXCSR_MODULE_STATE = 0x1900;

inline uint32_t mxcsr_read() { return _mm_getcsr(); }
inline void mxcsr_write(uint32_t value) { _mm_setcsr(value); }

}  // namespace zbk
