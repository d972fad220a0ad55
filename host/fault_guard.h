// Running module code the way a host does: under the module control state,
// with floating-point faults caught and turned into codes.
#pragma once

#include <cstdint>
#include <utility>

namespace zbk::host {

struct guarded_outcome {
  bool faulted = false;   // a fault ended the call
  uint32_t code = 0;      // its code (0xC0000091, ...)
  int resumed = 0;        // raised faults that were resumed (resume mode)
  uint32_t resumed_codes[8] = {};
};

// Calls fn(context) with MXCSR set to exactly 0x1900 (status flags clear).
// A processor trap, or a raised fault when resume_raised is false, ends the
// call and is reported in the outcome. With resume_raised, faults raised by
// the module through fault_raise are recorded and resumed (the raise returns);
// processor traps cannot be resumed and end the call as before. Afterwards the
// caller's MXCSR is restored. Safe to use from several threads at once.
guarded_outcome run_guarded(void (*fn)(void*), void* context, bool resume_raised = false);

// The MXCSR value the last guarded call on this thread left when it returned
// or faulted (for tests of the control state a routine leaves behind).
uint32_t last_guarded_mxcsr();

template <class F>
guarded_outcome run_guarded_fn(F&& f, bool resume_raised = false) {
  auto thunk = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
  return run_guarded(thunk, const_cast<void*>(static_cast<const void*>(&f)), resume_raised);
}

}  // namespace zbk::host
