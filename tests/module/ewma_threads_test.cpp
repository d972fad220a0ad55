// EWMAARL through the real module file from many threads at once: every call
// gives the same bits, return code, flagged slot and fault as the same call
// made alone. The module keeps no state beyond the host context, so threads
// can only disturb each other through a fault of the host's guard (a SIGFPE
// taken on the wrong thread, a control state or a jump target shared by
// mistake) or through storage shared by mistake.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/reference_host.h"
#include "support/arl_table.h"

namespace zbk {
namespace {

// What a call gave, compared as a whole.
struct answer {
  int64_t rc = 0;
  uint64_t result = 0;
  int flagged = 0;
  bool intact = false;
  bool faulted = false;
  uint32_t fault = 0;

  bool operator==(const answer&) const = default;
};

answer ask(catalogue_function entry, const double* args) {
  const host::call_outcome out = host::call_function(entry, args, 3);
  answer a;
  a.rc = out.rc;
  std::memcpy(&a.result, &out.result, 8);
  a.flagged = out.flagged_slot;
  a.intact = out.frame_intact && out.args_intact;
  a.faulted = out.faulted;
  a.fault = out.fault_code;
  return a;
}

TEST(EwmaModuleThreads, ManyThreadsGiveTheBitsOfOneThread) {
  host::reference_host reference;
  host::module_file module;
  host::catalogue_view catalogue;
  std::string error;
  ASSERT_TRUE(host::open_module(module, ZBK_MODULE_PATH, reference, error)) << error;
  ASSERT_TRUE(host::read_catalogue(module, catalogue, error)) << error;
  const host::function_info* f = host::find_function(catalogue, "EWMAARL");
  ASSERT_NE(f, nullptr);
  const catalogue_function entry = f->entry;

  // The committed table's designs: integral equation, Shewhart, invalid and
  // missing arguments, and calls that fault, so the guard is exercised too.
  const auto rows = test::read_arl_table(ZBK_TEST_DATA_DIR "/ewma_arl_table.txt", error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_FALSE(rows.empty());
  std::vector<std::array<double, 3>> designs;
  for (const auto& row : rows) {
    std::array<double, 3> d;
    std::memcpy(d.data(), row.args, sizeof row.args);
    designs.push_back(d);
  }
  std::vector<answer> alone;
  for (const auto& d : designs) alone.push_back(ask(entry, d.data()));
  bool some_fault = false;
  for (const answer& a : alone) some_fault = some_fault || a.faulted;
  EXPECT_TRUE(some_fault) << "the table has no faulting design: the guard goes untested here";

  // Each thread walks all designs from its own starting row, every other
  // thread backwards, so neighbouring threads run different designs at once.
  constexpr int THREADS = 16;
  constexpr int ROUNDS = 8;
  const size_t n = designs.size();
  std::atomic<int> mismatches{0};
  std::vector<std::string> first_mismatch(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < ROUNDS; ++r) {
        for (size_t i = 0; i < n; ++i) {
          const size_t k = (static_cast<size_t>(t) * 37 + i) % n;
          const size_t j = t % 2 == 0 ? k : n - 1 - k;
          const answer a = ask(entry, designs[j].data());
          if (!(a == alone[j])) {
            mismatches.fetch_add(1, std::memory_order_relaxed);
            if (first_mismatch[t].empty()) first_mismatch[t] = rows[j].describe();
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(first_mismatch[t], "") << "thread " << t;
  std::printf("%d threads x %zu calls each through the module\n", THREADS, ROUNDS * n);
}

}  // namespace
}  // namespace zbk
