// The accurate engine's time per call against the accuracy asked for.
//
// For each weight lambda, shift delta and accuracy eps: one pass times
// DESIGNS calls, each on a design of its own, and gives the mean time per
// call; the figure is the median over PASSES passes. The limits: k in [2.6, 3.4) and the CUSUM decision interval in [4,
// 5), placed by the golden-ratio sequence (design j at the fraction j 0.618... mod 1), so that no two calls share a
// design and each pass spans the range. The columns: accurate_arl (the two-sided zero-state chart), chart_arl on the
// same chart and on its steady state, and the upper CUSUM (reference 0.5,
// decision interval as said) through the same kernel engine; beside
// each, the median nodes of the rules that gave the values.
//
//   cmake --preset bench && cmake --build build/bench -j 4 --target bench_engine_accuracy
//   taskset -c 2 build/bench/bench/bench_engine_accuracy [PASSES [DESIGNS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "charts/arl_engine.h"
#include "charts/cusum.h"
#include "charts/run_length.h"

namespace {

using namespace zbk;
using clock_type = std::chrono::steady_clock;

const double LAMBDAS[] = {0.01, 0.05, 0.1, 0.3, 0.75};
const double DELTAS[] = {0.0, 1.0};
const double EPSES[] = {1e-6, 1e-9, 1e-12};

enum which { ACCURATE, CHART, STEADY, CUSUM, WHICH_COUNT };
const char* const NAMES[] = {"accurate_arl", "chart_arl", "steady", "cusum"};

struct figure {
  double us;     // median over the passes of the mean time per call
  double worst;  // the longest single call
  int nodes;  // median nodes over every call
  int failed;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One call of the engine `w` on design number `design` of the case.
int32_t call(which w, double lambda, double delta, double eps, int design, std::vector<double>& work, int* nodes) {
  const auto doubles = static_cast<int64_t>(work.size());
  rl_accuracy acc;
  acc.eps = eps;
  const double golden = 0.6180339887498949;
  const double place = static_cast<double>(design) * golden;
  const double frac = place - static_cast<double>(static_cast<int64_t>(place));
  const double k = 2.6 + 0.8 * frac;
  int32_t status = 0;
  if (w == ACCURATE) {
    accurate_arl_result r{};
    status = accurate_arl(delta, lambda, k, 0.0, eps, 0, 0, work.data(), doubles, &r);
    *nodes = r.nodes;
  } else if (w == CUSUM) {
    cusum_chart c;
    c.h = 4.0 + frac;
    chart_arl_result r{};
    status = arl(c, delta, acc, work.data(), doubles, &r);
    *nodes = r.nodes;
  } else {
    ewma_chart_options c;
    c.steady_state = w == STEADY;
    chart_arl_result r{};
    status = chart_arl(delta, lambda, k, c, acc, work.data(), doubles, &r);
    *nodes = r.nodes;
  }
  return status;
}

figure measure(which w, double lambda, double delta, double eps, int passes, int designs, int* next_design,
               std::vector<double>& work) {
  std::vector<double> means;
  std::vector<double> nodes;
  double worst = 0.0;
  int failed = 0;
  for (int p = 0; p < passes; ++p) {
    double total = 0.0;
    for (int d = 0; d < designs; ++d) {
      const int design = (*next_design)++;
      int n = 0;
      const auto t0 = clock_type::now();
      const int32_t status = call(w, lambda, delta, eps, design, work, &n);
      const auto t1 = clock_type::now();
      const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      total += us;
      worst = std::max(worst, us);
      if (status != ARL_ENGINE_OK) ++failed;
      nodes.push_back(n);
    }
    means.push_back(total / designs);
  }
  return {median(means), worst, static_cast<int>(median(nodes)), failed};
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 5;
  const int designs = argc > 2 ? std::atoi(argv[2]) : 8;
  if (passes < 1 || designs < 1) {
    std::fprintf(stderr, "usage: bench_engine_accuracy [PASSES [DESIGNS]]\n");
    return 2;
  }
  std::vector<double> work(
      static_cast<size_t>(std::max(accurate_arl_work_doubles(ACCURATE_ARL_MAX_NODES), chart_arl_work_doubles(0))));
  std::printf(
      "time per call in microseconds (median of %d passes of %d designs each; worst: the longest call), nodes: "
      "median\n",
      passes, designs);
  std::printf("%7s %5s %7s", "lambda", "delta", "eps");
  for (int w = 0; w < WHICH_COUNT; ++w) std::printf(" %14s %8s %5s", NAMES[w], "worst", "n");
  std::printf("\n");
  int next_design = 0;
  for (double lambda : LAMBDAS) {
    for (double delta : DELTAS) {
      for (double eps : EPSES) {
        std::printf("%7g %5g %7g", lambda, delta, eps);
        for (int w = 0; w < WHICH_COUNT; ++w) {
          // The CUSUM chart has no weight: its row is the same chart for
          // every lambda (its designs still distinct).
          const figure f = measure(static_cast<which>(w), lambda, delta, eps, passes, designs, &next_design, work);
          std::printf(" %13.1f%s %8.1f %5d", f.us, f.failed > 0 ? "!" : " ", f.worst, f.nodes);
        }
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }
  std::printf("(! marks a case where some call did not return OK)\n");
  return 0;
}
