// Guarded calls on Windows: a vectored exception handler and a per-thread
// jump target. Floating-point exceptions, processor traps and raised codes
// alike, and the integer division traps (0xC0000094, 0xC0000095, as on
// Linux), jump back to the guard; a raised code in resume mode is recorded
// and execution continues after the raise. Any other exception, and every
// exception outside a guarded call, goes on to the program's own handlers.
//
// A raise and a trap carry the same codes; they are told apart by where the
// exception was reported: a processor trap at the faulting instruction, a
// raise inside the system library that implements RaiseException.
#include <windows.h>

#include <mutex>

#include "host/fault_guard.h"
#include "platform/mxcsr.h"

namespace zbk::host {

namespace {

struct guard_frame {
  void* jump[5];  // __builtin_setjmp buffer
  bool resume_raised;
  guarded_outcome* outcome;
};

thread_local guard_frame* current_frame = nullptr;
thread_local uint32_t last_mxcsr = 0;

bool is_floating_point_code(DWORD code) {
  switch (code) {
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case 0xE0000001:  // the power function's domain fault
    case 0xC00002B4:  // multiple floating-point faults
    case 0xC00002B5:  // multiple floating-point traps
      return true;
    default: return false;
  }
}

// True when the exception was reported from inside a system library (the
// raise service), false when it was reported at an instruction of our own
// images (a processor trap).
bool reported_by_raise_service(const EXCEPTION_RECORD* record) {
  HMODULE owner = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(record->ExceptionAddress), &owner)) {
    return false;
  }
  static HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  static HMODULE kernelbase = GetModuleHandleA("kernelbase.dll");
  static HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return owner == kernel32 || owner == kernelbase || owner == ntdll;
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  guard_frame* frame = current_frame;
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (frame == nullptr || !is_floating_point_code(record->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  const uint32_t code = static_cast<uint32_t>(record->ExceptionCode);
  if (frame->resume_raised && reported_by_raise_service(record)) {
    guarded_outcome* out = frame->outcome;
    if (out->resumed < 8) out->resumed_codes[out->resumed] = code;
    out->resumed++;
    // Execution goes on with MXCSR as the context holds it. A status flag
    // left there (by a delegated update just before the raise, its exception
    // unmasked again) would name the next trap; the module reads no flag
    // after a raise, so clear them.
    info->ContextRecord->MxCsr &= ~static_cast<DWORD>(0x3F);
    info->ContextRecord->FltSave.MxCsr &= ~static_cast<DWORD>(0x3F);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  frame->outcome->faulted = true;
  frame->outcome->code = code;
  last_mxcsr = static_cast<uint32_t>(info->ContextRecord->MxCsr);
  mxcsr_write(MXCSR_ALL_MASKED);
  __builtin_longjmp(frame->jump, 1);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] { AddVectoredExceptionHandler(1, on_exception); });
}

// The jump target lives in a function of its own that is never inlined, so
// that no variable of the caller is kept in a register across the jump.
__attribute__((noinline)) void run_in_frame(guard_frame* frame, void (*fn)(void*), void* context) {
  if (__builtin_setjmp(frame->jump) == 0) {
    mxcsr_write(MXCSR_MODULE_STATE);
    fn(context);
    last_mxcsr = mxcsr_read();
  }
}

// Leaves the guard on every way out, a throw from the guarded function
// included: the thread's frame pointer and the caller's MXCSR come back.
struct guard_scope {
  guard_frame* outer;
  uint32_t caller_state;
  bool recorded = false;
  ~guard_scope() {
    if (!recorded) last_mxcsr = mxcsr_read();
    current_frame = outer;
    mxcsr_write(caller_state);
  }
};

}  // namespace

guarded_outcome run_guarded(void (*fn)(void*), void* context, bool resume_raised) {
  install_handler();
  guarded_outcome outcome;
  guard_frame frame;
  frame.resume_raised = resume_raised;
  frame.outcome = &outcome;
  guard_scope scope{current_frame, mxcsr_read()};
  current_frame = &frame;
  run_in_frame(&frame, fn, context);
  scope.recorded = true;
  return outcome;
}

uint32_t last_guarded_mxcsr() { return last_mxcsr; }

}  // namespace zbk::host
