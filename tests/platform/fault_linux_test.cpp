// Linux only: the SIGFPE mapping and what an unhandled raise does there.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/fault.h"

namespace zbk {
namespace {

// The signal disposition and mask set inside EXPECT_DEATH change only the child process, so later
// tests in this binary keep theirs.
TEST(FaultRaise, UnhandledRaiseEndsTheProcessWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        signal(SIGFPE, SIG_IGN);
        fault_raise(FAULT_FLT_OVERFLOW);
      },
      "unhandled floating-point fault 0xC0000091");
  // A blocked SIGFPE would stay pending instead of reaching a handler, so this case must end with
  // its own message, not the one for an ignored signal.
  EXPECT_DEATH(
      {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGFPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        fault_raise(FAULT_FLT_INVALID_OPERATION);
      },
      "SIGFPE is blocked");
}

TEST(FaultCodeFromSignal, MapsTrapKinds) {
  siginfo_t info{};
  info.si_signo = SIGFPE;
  const std::pair<int, uint32_t> kinds[] = {{FPE_FLTOVF, 0xC0000091},
                                            {FPE_FLTDIV, 0xC000008E},
                                            {FPE_FLTINV, 0xC0000090},
                                            {FPE_FLTUND, 0xC0000093}};
  for (auto [si_code, code] : kinds) {
    info.si_code = si_code;
    EXPECT_EQ(fault_code_from_signal(&info), code);
    EXPECT_FALSE(fault_is_raised(&info));
  }
  // With SI_QUEUE the code travels in the queued value: 0xE0000001 goes in as a negative int and
  // must come back as the same 32 bits.
  info.si_code = SI_QUEUE;
  info.si_value.sival_int = static_cast<int>(0xE0000001u);
  EXPECT_EQ(fault_code_from_signal(&info), 0xE0000001u);
  EXPECT_TRUE(fault_is_raised(&info));
  // The queued payload is still in place, so only the signal number can turn the result to 0.
  info.si_signo = SIGSEGV;
  EXPECT_EQ(fault_code_from_signal(&info), 0u);
}

}  // namespace
}  // namespace zbk
