// Guarded calls on Linux: a process-wide SIGFPE handler and a per-thread
// jump target. A processor trap, or a raise that is not to be resumed, jumps
// back to the guard; a raise in resume mode is recorded and the handler
// returns, so fault_raise returns to its caller.
//
// Only two kinds of SIGFPE are faults of a guarded call: a processor trap
// (si_code > 0, sent by the kernel for the faulting instruction) and a raise
// by fault_raise (SI_QUEUE from this very process). Any other SIGFPE (kill,
// tgkill or sigqueue from elsewhere), and every SIGFPE outside a guarded
// call, goes to the disposition the program had before the guard installed
// its handler: that handler is called, an ignored signal stays ignored (a
// trap cannot be: it ends the process as the kernel would), and where the
// disposition was the default a trap or raise ends the process with the
// message platform/fault.h promises, another signal without one.
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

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

// The SIGFPE disposition before install_handler, written once before the
// handler can run.
struct sigaction previous_action;

constexpr uint32_t MXCSR_STATUS_FLAGS = 0x3F;

bool is_processor_trap(const siginfo_t* info) { return info->si_code > 0; }

bool is_own_raise(const siginfo_t* info) { return fault_is_raised(info) && info->si_pid == getpid(); }

// Appends text to a fixed buffer; signal-safe.
size_t append(char* line, size_t at, size_t size, const char* text) {
  while (*text != '\0' && at + 1 < size) line[at++] = *text++;
  line[at] = '\0';
  return at;
}

[[noreturn]] void die_by_sigfpe() {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  (void)sigaction(SIGFPE, &dfl, nullptr);
  sigset_t set;
  (void)sigemptyset(&set);
  (void)sigaddset(&set, SIGFPE);
  (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  (void)raise(SIGFPE);
  _exit(128 + SIGFPE);
}

// A trap or raise that nobody takes: "zobekrun: unhandled floating-point
// fault 0xC0000091 (EXCEPTION_FLT_OVERFLOW): outside any guarded call", then
// death by SIGFPE, as fault_raise does where no handler is installed.
[[noreturn]] void die_unhandled(uint32_t code) {
  char line[192];
  char hex[11] = "0x";
  for (int i = 0; i < 8; ++i) hex[2 + i] = "0123456789ABCDEF"[(code >> (28 - 4 * i)) & 0xF];
  hex[10] = '\0';
  const char* name = fault_name(code);
  size_t n = append(line, 0, sizeof line, "zobekrun: unhandled floating-point fault ");
  n = append(line, n, sizeof line, hex);
  n = append(line, n, sizeof line, " (");
  n = append(line, n, sizeof line, name != nullptr ? name : "unknown code");
  n = append(line, n, sizeof line, "): outside any guarded call\n");
  ssize_t ignored = write(STDERR_FILENO, line, n);
  (void)ignored;
  die_by_sigfpe();
}

// Hands a SIGFPE that is not a fault of a guarded call to the previous
// disposition.
void pass_on(int signo, siginfo_t* info, void* ucontext) {
  const bool ours = is_processor_trap(info) || is_own_raise(info);
  if ((previous_action.sa_flags & SA_SIGINFO) != 0) {
    if (previous_action.sa_sigaction != nullptr) {
      previous_action.sa_sigaction(signo, info, ucontext);
      return;
    }
  } else if (previous_action.sa_handler == SIG_IGN) {
    // Returning from a trap would run the faulting instruction again.
    if (!is_processor_trap(info)) return;
  } else if (previous_action.sa_handler != SIG_DFL) {
    previous_action.sa_handler(signo);
    return;
  }
  if (ours) die_unhandled(fault_code_from_signal(info));
  die_by_sigfpe();
}

void on_sigfpe(int signo, siginfo_t* info, void* ucontext) {
  guard_frame* frame = current_frame;
  if (frame == nullptr || !(is_processor_trap(info) || is_own_raise(info))) {
    pass_on(signo, info, ucontext);
    return;
  }
  const uint32_t code = fault_code_from_signal(info);
  if (frame->resume_raised && !is_processor_trap(info)) {
    guarded_outcome* out = frame->outcome;
    if (out->resumed < 8) out->resumed_codes[out->resumed] = code;
    out->resumed++;
    // The raise returns with MXCSR as the context holds it. A status flag
    // left there (by a delegated update just before the raise, with its
    // exception unmasked again) would make the kernel name the next trap by
    // that stale flag; the module reads no flag after a raise, so clear them.
    auto* context = static_cast<ucontext_t*>(ucontext);
    if (context != nullptr && context->uc_mcontext.fpregs != nullptr)
      context->uc_mcontext.fpregs->mxcsr &= ~MXCSR_STATUS_FLAGS;
    return;
  }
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
    sigaction(SIGFPE, &action, &previous_action);
  });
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

// The jump target lives in a function of its own that is never inlined, so
// that no variable of the caller is kept in a register across the jump. The
// signal mask is not saved (no system call per call); after a jump out of
// the handler SIGFPE, blocked while the handler ran, is unblocked again.
__attribute__((noinline)) void run_in_frame(guard_frame* frame, void (*fn)(void*), void* context) {
  if (sigsetjmp(frame->jump, 0) == 0) {
    mxcsr_write(MXCSR_MODULE_STATE);
    fn(context);
    last_mxcsr = mxcsr_read();
  } else {
    // After a jump out of the handler MXCSR is the handler's default.
    last_mxcsr = mxcsr_read();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGFPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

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
