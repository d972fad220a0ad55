// Guarded calls on Linux: a process-wide SIGFPE handler and a per-thread
// jump target. A processor trap, or a raise that is not to be resumed, jumps
// back to the guard; a raise in resume mode is recorded and the handler
// returns, so fault_raise returns to its caller.
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include "host/fault_guard.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"

namespace zbk::host {

namespace {

struct guard_frame {
  sigjmp_buf jump;
  bool resume_raised;
  guarded_outcome* outcome;
};

thread_local guard_frame* current_frame = nullptr;
thread_local uint32_t last_mxcsr = 0;

void on_sigfpe(int, siginfo_t* info, void* ucontext) {
  guard_frame* frame = current_frame;
  const uint32_t code = fault_code_from_signal(info);
  if (frame == nullptr) {
    // Not ours: behave as if no handler had been installed.
    (void)signal(SIGFPE, SIG_DFL);
    (void)raise(SIGFPE);
    return;
  }
  if (fault_is_raised(info) && frame->resume_raised) {
    guarded_outcome* out = frame->outcome;
    if (out->resumed < 8) out->resumed_codes[out->resumed] = code;
    out->resumed++;
    return;
  }
  (void)ucontext;
  frame->outcome->faulted = true;
  frame->outcome->code = code;
  siglongjmp(frame->jump, 1);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_sigfpe;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
  });
}

}  // namespace

guarded_outcome run_guarded(void (*fn)(void*), void* context, bool resume_raised) {
  install_handler();
  guarded_outcome outcome;
  guard_frame frame;
  frame.resume_raised = resume_raised;
  frame.outcome = &outcome;
  guard_frame* outer = current_frame;
  const uint32_t caller_state = mxcsr_read();
  current_frame = &frame;
  if (sigsetjmp(frame.jump, 1) == 0) {
    mxcsr_write(MXCSR_MODULE_STATE);
    fn(context);
    last_mxcsr = mxcsr_read();
  } else {
    // After a jump out of the handler MXCSR is the handler's default.
    last_mxcsr = mxcsr_read();
  }
  current_frame = outer;
  mxcsr_write(caller_state);
  return outcome;
}

uint32_t last_guarded_mxcsr() { return last_mxcsr; }

}  // namespace zbk::host
