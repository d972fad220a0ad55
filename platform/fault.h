// Floating-point faults: the codes a host sees, and the module's own raise.
//
// A fault is never turned into an error code. It reaches the host either as a
// processor trap under the module control state, or through fault_raise. On
// Windows both are structured exceptions; on Linux both are SIGFPE, and
// fault_code_from_signal turns the signal into the same 32-bit code.
#pragma once

#include <cstdint>

#if defined(__linux__)
#include <signal.h>
#endif

namespace zbk {

inline constexpr uint32_t FAULT_FLT_DIVIDE_BY_ZERO = 0xC000008E;
inline constexpr uint32_t FAULT_FLT_INEXACT_RESULT = 0xC000008F;
inline constexpr uint32_t FAULT_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr uint32_t FAULT_FLT_OVERFLOW = 0xC0000091;
inline constexpr uint32_t FAULT_FLT_UNDERFLOW = 0xC0000093;
inline constexpr uint32_t FAULT_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr uint32_t FAULT_INT_OVERFLOW = 0xC0000095;
// Module-defined: a domain fault of the power function.
inline constexpr uint32_t FAULT_POW_DOMAIN = 0xE0000001;

// The name of a fault code ("EXCEPTION_FLT_OVERFLOW", ...), or null if unknown.
const char* fault_name(uint32_t code);

// Raises the fault `code` on the calling thread, continuably: if a handler
// resumes, fault_raise returns. With no handler to take it the process ends
// with a message on standard error, as for an unhandled exception.
void fault_raise(uint32_t code);

#if defined(__linux__)
// The 32-bit code of a SIGFPE: processor traps by their si_code, faults raised
// by fault_raise by the code they carry. 0 when the signal is not a SIGFPE or
// its kind is unknown.
uint32_t fault_code_from_signal(const siginfo_t* info);

// True when the SIGFPE was sent by fault_raise (and so can be resumed by
// returning from the handler); false for a processor trap, whose instruction
// would run again.
bool fault_is_raised(const siginfo_t* info);
#endif

}  // namespace zbk
