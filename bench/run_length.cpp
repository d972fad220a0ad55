// Run-length quantities in figures: one call per iteration, eps 1e-10.
//
//   steady_arl/LAMBDA/K          the conditional steady-state ARL at delta 1
//   distribution/LAMBDA/K        P(RL > n), n = 1..1000, in control (the
//                                counter tail_from: the step where the
//                                geometric tail took over)
//   quantiles/LAMBDA/K           the 0.5, 0.9 and 0.99 quantiles in control
//   upper_arl/LAMBDA/K           the upper chart with barrier 0, delta 1
//   long_quantiles/LAMBDA/K      the 0.5, 0.9 and 0.99 quantiles of run
//                                lengths of 10^5 to 10^9 in control (the
//                                geometric tail with 1 - rho near 1e-9)
// Counter n: the states of the rule that gave the value.
//
//   cmake -B build/bench -DZOBEKRUN_BUILD_BENCH=ON && cmake --build build/bench -j 4
//   build/bench/bench/bench_run_length --benchmark_min_time=0.05
#include <benchmark/benchmark.h>

#include <vector>

#include "charts/run_length.h"

namespace {

using namespace zbk;

constexpr int64_t UPTO = 1000;

std::vector<double>& work() {
  static std::vector<double> w(
      static_cast<size_t>(rl_distribution_work_doubles(0, UPTO) + rl_quantile_work_doubles(0, 3)));
  return w;
}

double arg(const benchmark::State& state, int i) { return static_cast<double>(state.range(i)) / 1000.0; }

// chart_arl at delta 1 on the chart c.
void arl_of_chart(benchmark::State& state, const ewma_chart_options& c) {
  chart_arl_result r{};
  for (auto _ : state) {
    chart_arl(1.0, arg(state, 0), arg(state, 1), c, rl_accuracy{}, work().data(), static_cast<int64_t>(work().size()),
              &r);
    benchmark::DoNotOptimize(r.arl);
  }
  state.counters["n"] = r.nodes;
}

void steady_arl(benchmark::State& state) {
  ewma_chart_options c;
  c.steady_state = true;
  arl_of_chart(state, c);
}

void upper_arl(benchmark::State& state) {
  ewma_chart_options c;
  c.sided = EWMA_UPPER;
  arl_of_chart(state, c);
}

void distribution(benchmark::State& state) {
  std::vector<double> s(UPTO);
  rl_distribution_result r{};
  for (auto _ : state) {
    rl_distribution(0.0, arg(state, 0), arg(state, 1), ewma_chart_options{}, rl_accuracy{}, UPTO, s.data(),
                    work().data(), static_cast<int64_t>(work().size()), &r);
    benchmark::DoNotOptimize(r.mean);
  }
  state.counters["n"] = r.nodes;
  state.counters["tail_from"] = static_cast<double>(r.tail_from);
}

void quantiles(benchmark::State& state) {
  const double alpha[] = {0.5, 0.9, 0.99};
  int64_t q[3];
  double margin[3];
  rl_quantile_result r{};
  for (auto _ : state) {
    rl_quantiles(0.0, arg(state, 0), arg(state, 1), ewma_chart_options{}, rl_accuracy{}, alpha, 3, q, margin,
                 work().data(), static_cast<int64_t>(work().size()), &r);
    benchmark::DoNotOptimize(q[0]);
  }
  state.counters["n"] = r.nodes;
}

// lambda and k in thousandths.
void designs(benchmark::internal::Benchmark* b) {
  for (int64_t lambda : {10, 50, 100, 500}) {
    for (int64_t k : {2500, 3000, 3500}) b->Args({lambda, k});
  }
}

// Long run lengths: k 4.5 to 6 sigma.
void long_designs(benchmark::internal::Benchmark* b) {
  for (int64_t lambda : {100, 500, 990}) {
    for (int64_t k : {4500, 5000, 6000}) b->Args({lambda, k});
  }
}

BENCHMARK(steady_arl)->Apply(designs)->Unit(benchmark::kMillisecond);
BENCHMARK(upper_arl)->Apply(designs)->Unit(benchmark::kMillisecond);
BENCHMARK(distribution)->Apply(designs)->Unit(benchmark::kMillisecond);
BENCHMARK(quantiles)->Apply(designs)->Unit(benchmark::kMillisecond);
BENCHMARK(quantiles)->Name("long_quantiles")->Apply(long_designs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
