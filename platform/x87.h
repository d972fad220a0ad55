// The x87 floating-point environment of the calling thread. The accurate
// engine's extended-precision code (charts/extended.h) computes in the x87
// long double and needs its 64-bit precision and rounding to nearest,
// whatever the caller left in force: a Windows host commonly runs with the
// precision control at 53 bits, under which every long double operation
// would round to a double's precision and the refinement would lose its
// point.
#pragma once

#include <cstdint>

namespace zbk {

// All six exceptions masked, 64-bit precision, round to nearest (what fninit
// sets).
inline constexpr uint16_t X87_EXTENDED_STATE = 0x037F;

// The 28-byte environment of fnstenv and fldenv: control word, status word,
// tag word and the last instruction's and operand's pointers.
struct x87_environment {
  uint32_t words[7];
};

// While it lives, the x87 control word is X87_EXTENDED_STATE; on leaving it
// restores the environment it found (control and status words alike, so no
// flag raised inside reaches the caller, and no exception the caller had
// unmasked can be triggered by one).
class x87_extended_scope {
 public:
  x87_extended_scope() {
    __asm__ volatile("fnstenv %0" : "=m"(saved_));
    const uint16_t cw = X87_EXTENDED_STATE;
    __asm__ volatile("fldcw %0" : : "m"(cw));
  }
  ~x87_extended_scope() { __asm__ volatile("fldenv %0" : : "m"(saved_)); }
  x87_extended_scope(const x87_extended_scope&) = delete;
  x87_extended_scope& operator=(const x87_extended_scope&) = delete;

 private:
  x87_environment saved_{};
};

// The control word in force.
inline uint16_t x87_control_read() {
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

// Sets the control word (for tests: a host's 53-bit precision).
inline void x87_control_write(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

}  // namespace zbk
