// Cost of one guarded call on the reference host: run_guarded around an empty
// function (the frame, the jump target and the MXCSR bracket), and around a
// function that traps (the signal, the jump back and the unblocking after it).
//
// usage: bench_guard_cost [CALLS]
// Prints the median of 9 rounds of CALLS calls (default 1000000; a tenth of
// that for the trapping call), in nanoseconds per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/fault_guard.h"

namespace {

volatile double big = 1e308;
volatile double sink = 0.0;

void empty_call(void*) {}
void trapping_call(void*) { sink = big * big; }

double median_ns(void (*fn)(void*), long calls) {
  std::vector<double> rounds;
  for (int r = 0; r < 9; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) zbk::host::run_guarded(fn, nullptr);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    rounds.push_back(took.count() / static_cast<double>(calls));
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: bench_guard_cost [CALLS]\n");
    return 2;
  }
  std::printf("guarded empty call:    %8.1f ns\n", median_ns(empty_call, calls));
  std::printf("guarded trapping call: %8.1f ns\n", median_ns(trapping_call, std::max(1L, calls / 10)));
  return 0;
}
