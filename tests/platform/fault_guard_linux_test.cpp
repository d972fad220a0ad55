// The guard's SIGFPE handler on Linux: which signals are faults of a guarded
// call, and what becomes of the others. Each case runs in a process of its
// own (a death test), so that the disposition the guard finds when it
// installs its handler is the one the case sets up.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>

#include "host/fault_guard.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

volatile double l_big = 1e300;
volatile double l_sink = 0.0;

volatile sig_atomic_t seen = 0;
volatile sig_atomic_t seen_code = 0;
sigjmp_buf escape;

void count_plain(int) { seen = seen + 1; }
void count_info(int, siginfo_t* info, void*) {
  seen = seen + 1;
  seen_code = info->si_code;
}
void escape_info(int, siginfo_t* info, void*) {
  seen_code = info->si_code;
  siglongjmp(escape, 1);
}

void set_disposition(void (*plain)(int), void (*with_info)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (with_info != nullptr) {
    action.sa_sigaction = with_info;
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = plain;
  }
  sigaction(SIGFPE, &action, nullptr);
}

void send_kill() { kill(getpid(), SIGFPE); }
void send_tgkill() { syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), SIGFPE); }
// sigqueue from another process, carrying a fault code as a raise does.
void send_foreign_queue() {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    sigval value{};
    value.sival_int = static_cast<int>(FAULT_FLT_OVERFLOW);
    sigqueue(parent, SIGFPE, value);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  // The signal may arrive just after the child has gone.
  for (int i = 0; i < 1000 && seen == 0; ++i) usleep(1000);
}

// A SIGFPE from kill, tgkill or another process's sigqueue inside a guarded
// call is not a fault of the call: the program's handler from before gets it.
TEST(GuardSignals, SentSignalsGoToTheProgramsHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct sent_case {
    const char* what;
    void (*send)();
    int si_code;
  } cases[] = {
      {"kill", send_kill, SI_USER},
      {"tgkill", send_tgkill, SI_TKILL},
      {"sigqueue from another process", send_foreign_queue, SI_QUEUE},
  };
  for (const sent_case& c : cases) {
    EXPECT_EXIT(
        {
          set_disposition(nullptr, count_info);
          const host::guarded_outcome outcome = run_guarded_fn([&] { c.send(); });
          const bool ok = !outcome.faulted && outcome.resumed == 0 && seen == 1 && seen_code == c.si_code;
          // The guard still works afterwards.
          const host::guarded_outcome trap = run_guarded_fn([] { l_sink = l_big * l_big; });
          _exit(ok && trap.faulted && trap.code == FAULT_FLT_OVERFLOW ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
  // A plain handler is called as well; an ignored signal stays ignored.
  EXPECT_EXIT(
      {
        set_disposition(count_plain, nullptr);
        const host::guarded_outcome outcome = run_guarded_fn([] { send_kill(); });
        _exit(!outcome.faulted && seen == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        set_disposition(SIG_IGN, nullptr);
        const host::guarded_outcome outcome = run_guarded_fn([] { send_kill(); });
        send_kill();
        _exit(!outcome.faulted ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // With the default disposition a sent SIGFPE ends the process, as it would
  // without the guard.
  EXPECT_EXIT(run_guarded_fn([] { send_kill(); }), ::testing::KilledBySignal(SIGFPE), "");
}

// Outside any guarded call a trap goes to the program's handler from before;
// with none, the process ends with the message platform/fault.h promises.
TEST(GuardSignals, TrapsOutsideAGuardAreChainedOrEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_disposition(nullptr, escape_info);
        run_guarded_fn([] {});
        const uint32_t before = mxcsr_read();
        if (sigsetjmp(escape, 1) == 0) {
          mxcsr_write(MXCSR_MODULE_STATE);
          l_sink = l_big * l_big;
          _exit(2);
        }
        mxcsr_write(before);
        _exit(seen_code == FPE_FLTOVF ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        run_guarded_fn([] {});
        mxcsr_write(MXCSR_MODULE_STATE);
        l_sink = l_big * l_big;
      },
      ::testing::KilledBySignal(SIGFPE),
      "zobekrun: unhandled floating-point fault 0xC0000091 \\(EXCEPTION_FLT_OVERFLOW\\): outside any guarded call");
  // An ignored SIGFPE cannot ignore a trap: the instruction would run again.
  EXPECT_EXIT(
      {
        set_disposition(SIG_IGN, nullptr);
        run_guarded_fn([] {});
        mxcsr_write(MXCSR_MODULE_STATE);
        l_sink = l_big * l_big;
      },
      ::testing::KilledBySignal(SIGFPE), "unhandled floating-point fault 0xC0000091");
}

// The guard does not save the signal mask; after a jump out of the handler
// SIGFPE is unblocked again, so the next raise and the next trap arrive.
TEST(GuardSignals, SigfpeIsUnblockedAfterAFault) {
  const host::guarded_outcome trap = run_guarded_fn([] { l_sink = l_big * l_big; });
  ASSERT_TRUE(trap.faulted);
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGFPE), 0);
  const host::guarded_outcome raise = run_guarded_fn([] { fault_raise(FAULT_POW_DOMAIN); });
  EXPECT_TRUE(raise.faulted);
  EXPECT_EQ(raise.code, FAULT_POW_DOMAIN);
}

}  // namespace
}  // namespace zbk
