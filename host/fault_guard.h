// Running module code the way a host does: under the module control state,
// with floating-point faults caught and turned into codes.
#pragma once

#include <cstdint>
#include <utility>

namespace zbk::host {

struct guarded_outcome {
  bool faulted = false;  // a fault ended the call
  uint32_t code = 0;     // its code (0xC0000091, ...)
  int resumed = 0;       // raised faults that were resumed (resume mode)
  uint32_t resumed_codes[8] = {};
};

// Calls fn(context) with MXCSR set to exactly 0x1900 (status flags clear).
// A processor trap, or a raised fault when resume_raised is false, ends the
// call and is reported in the outcome. With resume_raised, faults raised by
// the module through fault_raise are recorded and resumed (the raise returns
// with MXCSR's status flags cleared, so that no flag of the code before the
// raise names a later trap); processor traps cannot be resumed and end the
// call as before. Afterwards the caller's MXCSR is restored.
//
// Faults of the call are the floating-point traps and the integer division
// traps (0xC0000094, 0xC0000095; Linux and Wine report both kinds of
// division trap as 0xC0000094) of the calling thread, and the module's own
// raises. Nothing
// else is taken: on Linux a SIGFPE sent by kill, tgkill or another process's
// sigqueue goes to the disposition the program had before the first guarded
// call (its handler is called, chained, not replaced); a trap or raise
// outside any guarded call goes there too, and where that disposition is the
// default it ends the process with the message "zobekrun: unhandled
// floating-point fault 0x... (NAME): outside any guarded call". On Windows
// every other exception goes on to the program's own handlers.
//
// A fault ends the call by a jump: objects with destructors in fn's frames
// are skipped, so fn keeps none alive across code that may fault. A C++
// exception thrown by fn leaves run_guarded normally, with the thread's
// guard and the caller's MXCSR restored as on every other way out.
// Safe to use from several threads at once, and nested.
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
