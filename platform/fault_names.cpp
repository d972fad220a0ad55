/*
 * Maps fault codes to string literals through one stateless switch; the Linux die_unhandled prints
 * the result in its last message.
 */
#include "platform/fault.h"

namespace zbk {

const char* fault_name(uint32_t code) {
  switch (code) {
    case FAULT_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case FAULT_FLT_INEXACT_RESULT: return "EXCEPTION_FLT_INEXACT_RESULT";
    case FAULT_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION";
    case FAULT_FLT_OVERFLOW: return "EXCEPTION_FLT_OVERFLOW";
    case FAULT_FLT_UNDERFLOW: return "EXCEPTION_FLT_UNDERFLOW";
    case FAULT_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case FAULT_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW";
    case FAULT_POW_DOMAIN: return "power domain fault";
    // Zero, the no-fault value of vec_fault_for_flags, also lands here; test for null before
    // formatting with %s.
    default: return nullptr;
  }
}

}  // namespace zbk
