// Faults on Linux: the structured-exception analogue is SIGFPE.
//
// fault_raise queues SIGFPE to the calling thread itself with si_code SI_QUEUE
// and the fault code in si_value. The signal is delivered before the system
// call returns, so the raise is synchronous; when the handler returns,
// execution goes on after the raise with the interrupted MXCSR restored.
#include "platform/fault.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace zbk {

namespace {

// Ends the process the way an unhandled exception does: a message, then death
// by SIGFPE.
[[noreturn]] void die_unhandled(uint32_t code, const char* why) {
  char line[160];
  const char* name = fault_name(code);
  int len = std::snprintf(line, sizeof line, "zobekrun: unhandled floating-point fault 0x%08X (%s): %s\n",
                          static_cast<unsigned>(code), name ? name : "unknown code", why);
  if (len > 0) {
    ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(len) < sizeof line ? len : sizeof line - 1);
    (void)ignored;
  }
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGFPE, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGFPE);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // If the signal does not end the process after all, end it here.
  (void)raise(SIGFPE);
  _exit(128 + SIGFPE);
}

}  // namespace

void fault_raise(uint32_t code) {
  sigset_t current;
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  if (sigismember(&current, SIGFPE) == 1) die_unhandled(code, "SIGFPE is blocked in this thread");
  struct sigaction action;
  if (sigaction(SIGFPE, nullptr, &action) == 0) {
    bool has_info = (action.sa_flags & SA_SIGINFO) != 0;
    if (!has_info && action.sa_handler == SIG_IGN) die_unhandled(code, "SIGFPE is ignored");
    if (!has_info && action.sa_handler == SIG_DFL) die_unhandled(code, "no handler for SIGFPE");
  }

  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = SIGFPE;
  info.si_code = SI_QUEUE;
  info.si_pid = getpid();
  info.si_uid = getuid();
  info.si_value.sival_int = static_cast<int>(code);
  long rc = syscall(SYS_rt_tgsigqueueinfo, static_cast<long>(getpid()), static_cast<long>(syscall(SYS_gettid)),
                    static_cast<long>(SIGFPE), &info);
  if (rc != 0) die_unhandled(code, "the signal could not be queued");
}

bool fault_is_raised(const siginfo_t* info) {
  return info != nullptr && info->si_signo == SIGFPE && info->si_code == SI_QUEUE;
}

uint32_t fault_code_from_signal(const siginfo_t* info) {
  if (info == nullptr || info->si_signo != SIGFPE) return 0;
  switch (info->si_code) {
    case SI_QUEUE: return static_cast<uint32_t>(info->si_value.sival_int);
    case FPE_FLTOVF: return FAULT_FLT_OVERFLOW;
    case FPE_FLTDIV: return FAULT_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTINV: return FAULT_FLT_INVALID_OPERATION;
    case FPE_FLTUND: return FAULT_FLT_UNDERFLOW;
    case FPE_FLTRES: return FAULT_FLT_INEXACT_RESULT;
    case FPE_INTDIV: return FAULT_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF: return FAULT_INT_OVERFLOW;
    default: return 0;
  }
}

}  // namespace zbk
