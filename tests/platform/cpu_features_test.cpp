#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/cpu_features.h"

namespace zbk {
namespace {

// The cached word is the detected one, from whichever thread asks first, and
// agrees with the compiler's own processor check (CPUID and XCR0 as well).
TEST(CpuFeatures, CachedWordIsTheDetectedOneFromEveryThread) {
  const uint32_t detected = cpu_features_detect();
  std::vector<uint32_t> seen(8, 0xFFFFFFFFu);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      seen[t] = cpu_features();
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  for (uint32_t word : seen) EXPECT_EQ(word, detected);
  EXPECT_EQ(cpu_features(), detected);
  __builtin_cpu_init();
  EXPECT_EQ((detected & CPU_FEATURE_AVX) != 0, __builtin_cpu_supports("avx") != 0);
}

}  // namespace
}  // namespace zbk
