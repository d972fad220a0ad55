// Charts run on data (charts/monitor.h) in figures: 10^6 points of an
// in-control series with a shift after half of them, one whole-series call
// per iteration, every output written (the counter points/s).
//
//   series/ewma       EWMA lambda 0.1, k 2.7, the exact time-varying limits
//   series/cusum      two-sided CUSUM k 0.5, h 4
//   series/shewhart   Shewhart c 3 with the rules 1234
//   streaming/ewma    the same EWMA chart by monitor_update, one point a call
//
//   cmake --preset bench && cmake --build build/bench -j 4
//   build/bench/bench/bench_monitor_series --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "charts/monitor.h"

namespace {

using namespace zbk;

constexpr int64_t POINTS = 1000000;

const std::vector<double>& series() {
  static const std::vector<double> x = [] {
    std::vector<double> v(POINTS);
    std::mt19937_64 rng(20270102);
    std::normal_distribution<double> normal(10.0, 2.0);
    for (int64_t i = 0; i < POINTS; ++i) v[static_cast<size_t>(i)] = normal(rng) + (i >= POINTS / 2 ? 2.0 : 0.0);
    return v;
  }();
  return x;
}

monitor_setup setup() {
  monitor_setup s;
  s.mean = 10.0;
  s.sd = 2.0;
  return s;
}

struct outputs {
  std::vector<double> a = std::vector<double>(POINTS), b = std::vector<double>(POINTS),
                      c = std::vector<double>(POINTS);
  std::vector<int32_t> signal = std::vector<int32_t>(POINTS);
};

void finish(benchmark::State& state) {
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(POINTS), benchmark::Counter::kIsIterationInvariantRate);
}

void series_ewma(benchmark::State& state) {
  ewma_chart chart;
  chart.lambda = 0.1, chart.k = 2.7;
  outputs o;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        monitor_series(chart, setup(), series().data(), POINTS, o.a.data(), o.b.data(), o.c.data(), o.signal.data()));
    benchmark::ClobberMemory();
  }
  finish(state);
}

void series_cusum(benchmark::State& state) {
  cusum_chart chart;
  chart.k = 0.5, chart.h = 4.0, chart.sided = CHART_TWO_SIDED;
  outputs o;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        monitor_series(chart, setup(), series().data(), POINTS, o.a.data(), o.b.data(), o.signal.data()));
    benchmark::ClobberMemory();
  }
  finish(state);
}

void series_shewhart(benchmark::State& state) {
  shewhart_chart chart;
  chart.rules = SHEWHART_ALL_RULES, chart.limit = 3.0;
  outputs o;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        monitor_series(chart, setup(), series().data(), POINTS, o.a.data(), o.b.data(), o.c.data(), o.signal.data()));
    benchmark::ClobberMemory();
  }
  finish(state);
}

void streaming_ewma(benchmark::State& state) {
  ewma_chart chart;
  chart.lambda = 0.1, chart.k = 2.7;
  const monitor_setup s = setup();
  int64_t signals = 0;
  for (auto _ : state) {
    ewma_monitor_state st;
    monitor_start(chart, s, &st);
    monitor_point p;
    for (double x : series()) {
      monitor_update(chart, s, &st, x, &p);
      signals += p.signal != 0 ? 1 : 0;
    }
    benchmark::DoNotOptimize(signals);
  }
  finish(state);
}

BENCHMARK(series_ewma)->Name("series/ewma")->Unit(benchmark::kMillisecond);
BENCHMARK(series_cusum)->Name("series/cusum")->Unit(benchmark::kMillisecond);
BENCHMARK(series_shewhart)->Name("series/shewhart")->Unit(benchmark::kMillisecond);
BENCHMARK(streaming_ewma)->Name("streaming/ewma")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
