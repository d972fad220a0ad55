// Guarded calls for C++ programs (host/guarded.h): a fault becomes a
// status or an exception, the caller's MXCSR comes back whatever the call
// left, and threads' guards keep to their own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "numeric/vec.h"
#include "platform/mxcsr.h"
#include "support/bits.h"
#include "host/guarded.h"

namespace zbk {
namespace {

constexpr uint32_t OVERFLOW_FAULT = 0xC0000091;
// Caller states other than the default, so a restore is seen: all masked with
// rounding toward zero and a stale precision flag; all masked with FTZ and DAZ.
constexpr uint32_t CALLER_STATE_A = 0x7FA0;
constexpr uint32_t CALLER_STATE_B = 0x9FC0;

double bits(uint64_t b) { return std::bit_cast<double>(b); }

// Runs f with MXCSR set to `state` beforehand; gives back the MXCSR after it.
template <class F>
uint32_t under_state(uint32_t state, F&& f) {
  const uint32_t saved = mxcsr_read();
  mxcsr_write(state);
  f();
  const uint32_t after = mxcsr_read();
  mxcsr_write(saved);
  return after;
}

struct arl_case {
  const char* what;
  uint64_t delta, lambda, k;
  int32_t status;
  uint32_t fault;
  uint64_t value;  // bit pattern
};

// From tests/data/ewma_arl_table.txt: an ordinary design, a domain error, and
// the two overflows of the table (the Shewhart form and the Nystrom system).
const arl_case arl_cases[] = {
    {"lambda 0.1, k 3", 0x8000000000000000, 0x3FB999999999999A, 0x4008000000000000, EWMA_ARL_OK, 0, 0x408A5132B8B9D0AB},
    {"negative k", 0x0000000000000000, 0x3FB999999999999A, 0xC008000000000000, EWMA_ARL_INVALID_K, 0,
     0xFFFFD10000000000},
    {"Shewhart overflow", 0x7FEFFFFFFFFFFFFF, 0x3FF0000000000000, 0x7FEFFFFFFFFFFFFF, GUARDED_FAULT, OVERFLOW_FAULT,
     0xFFFFD10000000000},
    {"Nystrom overflow", 0x7FEFFFFFFFFFFFFF, 0x3FE0000000000000, 0x4008000000000000, GUARDED_FAULT, OVERFLOW_FAULT,
     0xFFFFD10000000000},
};

TEST(GuardedCalls, EwmaArl24GivesTheStatusAndEwmaarlsBitsAndRestoresTheCallersState) {
  for (const arl_case& c : arl_cases) {
    SCOPED_TRACE(c.what);
    guarded_arl r{};
    const uint32_t after =
        under_state(CALLER_STATE_A, [&] { r = ewma_arl_24(bits(c.delta), bits(c.lambda), bits(c.k)); });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.fault, c.fault);
    EXPECT_BITS(r.value, c.value);
    EXPECT_EQ(after, CALLER_STATE_A);
  }
}

TEST(GuardedCalls, ByChoiceAFaultIsAnExceptionThrownAfterTheStateIsRestored) {
  for (const arl_case& c : arl_cases) {
    SCOPED_TRACE(c.what);
    uint32_t at_catch = 0;
    uint32_t code = 0;
    bool thrown = false;
    guarded_arl r{};
    const uint32_t after = under_state(CALLER_STATE_B, [&] {
      try {
        r = ewma_arl_24(bits(c.delta), bits(c.lambda), bits(c.k), fault_policy::exception);
      } catch (const floating_point_fault& e) {
        at_catch = mxcsr_read();
        thrown = true;
        code = e.code();
      }
    });
    EXPECT_EQ(thrown, c.status == GUARDED_FAULT);
    if (thrown) {
      EXPECT_EQ(code, c.fault);
    } else {
      EXPECT_EQ(r.status, c.status);
      EXPECT_BITS(r.value, c.value);
    }
    if (thrown) {
      EXPECT_EQ(at_catch, CALLER_STATE_B);
    }
    EXPECT_EQ(after, CALLER_STATE_B);
  }
}

TEST(GuardedCalls, TheCallRunsUnderTheModuleStateAndADelegatedUpdateDoesNotLeak) {
  double y[3] = {1.0, 2.0, 3.0};
  const double x[3] = {1.0, 1.0, 1.0};
  uint32_t inside = 0, after_update = 0;
  const uint32_t after = under_state(CALLER_STATE_A, [&] {
    const guarded_outcome_code out = with_fault_guard([&] {
      inside = mxcsr_read();
      vec_axpy(y, y, x, 3, 0.5);  // in place, three elements: the delegated update
      after_update = mxcsr_read();
    });
    EXPECT_FALSE(out.faulted);
  });
  EXPECT_EQ(inside, MXCSR_MODULE_STATE);
  EXPECT_EQ(after_update & ~MXCSR_FLAGS_ALL, MXCSR_MODULE_STATE);  // the traps are left unmasked in the call
  EXPECT_EQ(after, CALLER_STATE_A);
  EXPECT_BITS(y[2], 0x400C000000000000);  // 3.5
}

TEST(GuardedCalls, AnInnerFaultLeavesTheOuterGuardRunning) {
  bool outer_went_on = false;
  guarded_arl inner{};
  const uint32_t after = under_state(CALLER_STATE_A, [&] {
    const guarded_outcome_code out = with_fault_guard([&] {
      inner = ewma_arl_24(bits(0x7FEFFFFFFFFFFFFF), 1.0, bits(0x7FEFFFFFFFFFFFFF));
      outer_went_on = mxcsr_read() == MXCSR_MODULE_STATE;
    });
    EXPECT_FALSE(out.faulted);
  });
  EXPECT_EQ(inner.status, GUARDED_FAULT);
  EXPECT_TRUE(outer_went_on);
  EXPECT_EQ(after, CALLER_STATE_A);
}

TEST(GuardedCalls, AccurateArlGivesTheEngineResultGuarded) {
  guarded_accurate_arl r{};
  const uint32_t after = under_state(CALLER_STATE_B, [&] { r = accurate_arl(0.0, 1.0, 2.5, 0.0, 1e-10); });
  EXPECT_EQ(r.status, ARL_ENGINE_OK);
  EXPECT_EQ(r.fault, 0u);
  // The Shewhart chart: 1 / (2 Phi(-2.5)) = 80.519637334481615 (tests/data/ewma_accurate_reference.txt).
  EXPECT_NEAR(r.value, 80.519637334481615, 80.52 * 1e-12);
  EXPECT_EQ(after, CALLER_STATE_B);
  const guarded_accurate_arl bad = accurate_arl(0.0, 2.0, 2.5, 0.0, 1e-10);
  EXPECT_EQ(bad.status, ARL_ENGINE_BAD_ARGUMENT);
}

// Two threads with different control states make guarded calls at the same
// moments, one faulting while the other is inside a call of its own, many
// times over: each thread finds its own state after every call.
// Two threads meet here once a round. (Not std::barrier: the mingw-w64
// runtime's atomic wait of GCC 12.2, which std::barrier uses there, can lose
// a wake-up, and both threads then wait for ever.)
class meeting_point {
 public:
  void arrive_and_wait() {
    std::unique_lock lock(m_);
    const unsigned round = round_;
    if (++arrived_ == 2) {
      arrived_ = 0;
      ++round_;
      cv_.notify_all();
      return;
    }
    cv_.wait(lock, [&] { return round_ != round; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  unsigned arrived_ = 0;
  unsigned round_ = 0;
};

TEST(GuardedCalls, OverlappingGuardsOnTwoThreadsKeepEachThreadsState) {
  constexpr int rounds = 200;
  meeting_point meet;
  std::atomic<int> wrong_a{0}, wrong_b{0}, faults_a{0}, ok_b{0};
  std::thread a([&] {
    mxcsr_write(CALLER_STATE_A);
    for (int i = 0; i < rounds; ++i) {
      meet.arrive_and_wait();
      const guarded_arl r = ewma_arl_24(bits(0x7FEFFFFFFFFFFFFF), 0.5, 3.0);
      if (r.status == GUARDED_FAULT && r.fault == OVERFLOW_FAULT) ++faults_a;
      if (mxcsr_read() != CALLER_STATE_A) ++wrong_a;
    }
  });
  std::thread b([&] {
    mxcsr_write(CALLER_STATE_B);
    for (int i = 0; i < rounds; ++i) {
      meet.arrive_and_wait();
      const guarded_arl r = ewma_arl_24(0.0, 0.1, 3.0);
      if (r.status == EWMA_ARL_OK && std::bit_cast<uint64_t>(r.value) == 0x408A5132B8B9D0AB) ++ok_b;
      if (mxcsr_read() != CALLER_STATE_B) ++wrong_b;
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(faults_a.load(), rounds);
  EXPECT_EQ(ok_b.load(), rounds);
  EXPECT_EQ(wrong_a.load(), 0);
  EXPECT_EQ(wrong_b.load(), 0);
}

}  // namespace
}  // namespace zbk
