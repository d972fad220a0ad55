// The n-node run-length engine in figures.
//
//   accurate_arl/LAMBDA/K/DELTA   one accurate run length (eps 1e-10) per
//                                 iteration; counter n = nodes of the rule
//                                 that gave it
//   solve/METHOD/N                one dense solve of the order-N Nystrom
//                                 system of the plain Gauss-Legendre rule
//                                 (lambda 0.1, k 3, delta 0.5): the engine's
//                                 own (arl_engine_solve), the module's
//                                 lin_solve, LAPACK's dgesv
//
// After the run, a summary of accurate_arl by weight: the median and the
// worst time per design over k and delta, and the largest n needed.
//
//   cmake -B build/bench -DZOBEKRUN_BUILD_BENCH=ON && cmake --build build/bench -j 4
//   build/bench/bench/bench_arl_engine --benchmark_min_time=0.05
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "charts/arl_engine.h"
#include "charts/arl_engine_solvers.h"
#include "ewma/ewma_arl.h"
#include "numeric/gauss_legendre.h"
#include "numeric/lin_solve.h"
#include "numeric/normal_cdf.h"

#ifdef ZBK_BENCH_DGESV
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);
#endif

namespace {

using namespace zbk;

const double LAMBDAS[] = {0.005, 0.01, 0.02, 0.03, 0.05, 0.1, 0.2, 0.35, 0.5, 0.75, 0.9, 1.0};
const double KS[] = {2.0, 2.5, 2.75, 3.0, 3.25, 3.5};
const double DELTAS[] = {0.0, 0.25, 0.5, 1.0, 1.5, 2.0, 3.0};

std::vector<double>& engine_work() {
  static std::vector<double> work(static_cast<size_t>(accurate_arl_work_doubles(ACCURATE_ARL_MAX_NODES)));
  return work;
}

struct design_time {
  double ms;
  int nodes;
};
std::map<double, std::vector<design_time>>& by_lambda() {
  static std::map<double, std::vector<design_time>> m;
  return m;
}

void bm_accurate(benchmark::State& state, double lambda, double k, double delta) {
  auto& work = engine_work();
  accurate_arl_result r{};
  for (auto _ : state) {
    accurate_arl(delta, lambda, k, 0.0, 1e-10, 0, 0, work.data(), static_cast<int64_t>(work.size()), &r);
    benchmark::DoNotOptimize(r.arl);
  }
  state.counters["n"] = r.nodes;
  state.counters["status"] = r.status;
}

// The order-n system (I - K) L = 1 of the plain rule, row-major.
void nystrom(int n, std::vector<double>& a, std::vector<double>& b) {
  const double lambda = 0.1, k = 3.0, delta = 0.5;
  std::vector<double> x(n), w(n);
  num_gauss_legendre(n, x.data(), w.data());
  const double h = k * std::sqrt(lambda / (2.0 - lambda));
  a.assign(static_cast<size_t>(n) * n, 0.0);
  b.assign(3 * static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double z = ((x[j] * h - (1.0 - lambda) * x[i] * h) / lambda) - delta;
      a[static_cast<size_t>(i) * n + j] = (i == j ? 1.0 : 0.0) - normal_density(z) * w[j] * h / lambda;
    }
    b[i] = 1.0;
  }
}

void bm_solve_engine(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a0, b0, a, b;
  nystrom(n, a0, b0);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    b = b0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(arl_engine_solve(a.data(), b.data(), n));
  }
}

void bm_solve_lin(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a0, b0, a, b;
  nystrom(n, a0, b0);
  std::vector<double> work(static_cast<size_t>(lin_work_bytes(n) / 8 + 1));
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    b = b0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(lin_solve(a.data(), b.data(), n, 1, work.data(), LIN_FACTOR_SOLVE));
  }
}

#ifdef ZBK_BENCH_DGESV
void bm_solve_dgesv(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a0, b0, a, b;
  nystrom(n, a0, b0);
  std::vector<int> ipiv(n);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;  // row-major A is column-major A^T: solves A^T x = b, the same work
    b = b0;
    state.ResumeTiming();
    int nrhs = 1, info = 0;
    dgesv_(&n, &nrhs, a.data(), &n, ipiv.data(), b.data(), &n, &info);
    benchmark::DoNotOptimize(info);
  }
}
#endif

// Collects the accurate_arl figures for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      double lambda = 0.0;
      if (std::sscanf(name.c_str(), "accurate_arl/%lf/", &lambda) != 1) continue;
      const auto n = run.counters.find("n");
      by_lambda()[lambda].push_back(
          // In the run's unit, milliseconds for these benchmarks.
          {run.GetAdjustedRealTime(), n == run.counters.end() ? 0 : static_cast<int>(n->second.value)});
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (double lambda : LAMBDAS) {
    for (double k : KS) {
      for (double delta : DELTAS) {
        char name[96];
        std::snprintf(name, sizeof name, "accurate_arl/%g/%g/%g", lambda, k, delta);
        benchmark::RegisterBenchmark(name, bm_accurate, lambda, k, delta)->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (auto* b : {benchmark::RegisterBenchmark("solve/engine", bm_solve_engine),
                  benchmark::RegisterBenchmark("solve/lin_solve", bm_solve_lin)
#ifdef ZBK_BENCH_DGESV
                      ,
                  benchmark::RegisterBenchmark("solve/dgesv", bm_solve_dgesv)
#endif
       }) {
    b->Arg(24)->Arg(100)->Arg(200)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\naccurate_arl, eps 1e-10, per design over k and delta:\n");
  std::printf("%8s %12s %12s %8s\n", "lambda", "median ms", "worst ms", "max n");
  for (auto& [lambda, times] : by_lambda()) {
    std::sort(times.begin(), times.end(), [](const design_time& a, const design_time& b) { return a.ms < b.ms; });
    int most = 0;
    for (const design_time& t : times) most = std::max(most, t.nodes);
    std::printf("%8g %12.3f %12.3f %8d\n", lambda, times[times.size() / 2].ms, times.back().ms, most);
  }
  benchmark::Shutdown();
  return 0;
}
