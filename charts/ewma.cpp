// The EWMA chart's record form (charts/ewma.h): the engine's entries over
// the chart's options, the sides CHART_* being the values of EWMA_*.
#include "charts/ewma.h"

namespace zbk {

namespace {

// Lets a chart held as one record use engine entries that take its parameters separately: lambda
// and k go as plain arguments, the other four fields through options_of. Nothing is checked here,
// so a chart outside its domain reaches the engine as it stands, and the engine's return value
// comes back unchanged. Each work_doubles function sizes the buffer of its partner, so call it
// first with the same acc and the same upto or count.
ewma_chart_options options_of(const ewma_chart& chart) {
  ewma_chart_options o;
  o.sided = chart.sided;
  o.barrier = chart.barrier;
  o.head_start = chart.head_start;
  o.steady_state = chart.steady_state;
  return o;
}

}  // namespace

// The chart is unnamed because the size follows from acc.max_nodes alone.
int64_t arl_work_doubles(const ewma_chart&, const rl_accuracy& acc) { return chart_arl_work_doubles(acc.max_nodes); }

int32_t arl(const ewma_chart& chart, double delta, const rl_accuracy& acc, double* work, int64_t work_doubles,
            chart_arl_result* result) {
  // delta, lambda and k are all doubles, so a swapped order would still compile.
  return chart_arl(delta, chart.lambda, chart.k, options_of(chart), acc, work, work_doubles, result);
}

int64_t rl_distribution_work_doubles(const ewma_chart&, const rl_accuracy& acc, int64_t upto) {
  // Not a recursion: two arguments select the engine's overload of this name.
  return rl_distribution_work_doubles(acc.max_nodes, upto);
}

int32_t rl_distribution(const ewma_chart& chart, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                        double* distribution, double* work, int64_t work_doubles, rl_distribution_result* result) {
  // Here the leading double, in place of a chart record, selects the engine's overload.
  return rl_distribution(delta, chart.lambda, chart.k, options_of(chart), acc, upto, survival, distribution, work,
                         work_doubles, result);
}

int64_t rl_quantile_work_doubles(const ewma_chart&, const rl_accuracy& acc, int32_t count) {
  return rl_quantile_work_doubles(acc.max_nodes, count);
}

int32_t rl_quantiles(const ewma_chart& chart, double delta, const rl_accuracy& acc, const double* alpha, int32_t count,
                     int64_t* quantile, double* margin, double* level_error, double* work, int64_t work_doubles,
                     rl_quantile_result* result) {
  // The arrays go on as bare pointers, with count the only length given for them.
  return rl_quantiles(delta, chart.lambda, chart.k, options_of(chart), acc, alpha, count, quantile, margin, level_error,
                      work, work_doubles, result);
}

}  // namespace zbk
