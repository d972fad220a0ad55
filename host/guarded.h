// Guarded calls of the zobekrun library for ordinary C++ programs (C++20;
// link zobekrun::host, or pkg-config zobekrun-host).
//
// The library follows the module's floating-point fault convention: it runs
// under MXCSR 0x1900, where an overflow, a division by zero or an invalid
// operation traps (SIGFPE on Linux, a structured exception on Windows), and a
// delegated vector update leaves the thread with those traps unmasked. A
// guarded call hides both from its caller:
//   - it sets the module control state 0x1900 (status flags clear) on the
//     calling thread for the call;
//   - a fault inside ends the call and comes back as a status the caller
//     tests (GUARDED_FAULT with the fault's code, 0xC0000091 for an overflow,
//     ...) or, by the caller's choice, as the C++ exception
//     floating_point_fault, thrown after the state has been restored;
//   - afterwards the thread's MXCSR is exactly what it was before, whatever
//     the call left.
// The fault handler is one for the process (installed at the first guarded
// call); everything a guard keeps (its jump target, the saved MXCSR) belongs
// to the calling thread, so guarded calls on several threads at once never
// restore one another's state. Guarded calls nest.
//
// Declarations only.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "charts/arl_engine.h"
#include "ewma/ewma_arl.h"

namespace zbk {

// What a guarded call does with a fault.
enum class fault_policy {
  status,     // report it in the result
  exception,  // throw floating_point_fault
};

// A floating-point fault that ended a guarded call.
class floating_point_fault : public std::runtime_error {
 public:
  explicit floating_point_fault(uint32_t code);
  uint32_t code() const noexcept;  // 0xC000008E division by zero, 0xC0000090 invalid, 0xC0000091 overflow, ...

 private:
  uint32_t code_;
};

// The status of a call that a fault ended.
inline constexpr int32_t GUARDED_FAULT = -1;

// The outcome of one guarded call of a plain function: fn(context) under the
// module control state. faulted with the code, or not; MXCSR as before.
struct guarded_outcome_code {
  bool faulted;
  uint32_t code;
};
guarded_outcome_code run_with_fault_guard(void (*fn)(void*), void* context);

// Any callable, guarded the same way (policy: report or throw).
template <class F>
guarded_outcome_code with_fault_guard(F&& f, fault_policy policy = fault_policy::status);

// EWMAARL on plain values (the 24-node rule; ewma/ewma_arl.h), guarded.
struct guarded_arl {
  int32_t status;  // an ewma_arl_status, or GUARDED_FAULT
  uint32_t fault;  // the fault's code for GUARDED_FAULT, else 0
  double value;    // the run length for EWMA_ARL_OK: EWMAARL's bits; otherwise the ordinary missing value
};
guarded_arl ewma_arl_24(double delta, double lambda, double k, fault_policy policy = fault_policy::status);

// The accurate run length (charts/arl_engine.h), guarded, with a work area
// of its own: relative accuracy eps, start value z0, rules of up to
// ACCURATE_ARL_MAX_NODES nodes.
struct guarded_accurate_arl {
  int32_t status;  // an ARL_ENGINE_* status, or GUARDED_FAULT
  uint32_t fault;  // the fault's code for GUARDED_FAULT, else 0
  double value;    // the run length for ARL_ENGINE_OK, else a NaN
  double error;    // its relative error estimate (see accurate_arl_result)
  int32_t nodes;   // the nodes of the rule that gave it
};
guarded_accurate_arl accurate_arl(double delta, double lambda, double k, double z0, double eps,
                                  fault_policy policy = fault_policy::status);

// ---------------------------------------------------------------------------
// The template's definition: no arithmetic of its own, it forwards f.

[[noreturn]] void throw_floating_point_fault(uint32_t code);

template <class F>
guarded_outcome_code with_fault_guard(F&& f, fault_policy policy) {
  using callable = std::remove_reference_t<F>;
  const guarded_outcome_code out = run_with_fault_guard([](void* p) { (*static_cast<callable*>(p))(); },
                                                        const_cast<void*>(static_cast<const void*>(&f)));
  if (out.faulted && policy == fault_policy::exception) throw_floating_point_fault(out.code);
  return out;
}

}  // namespace zbk
