// The EWMA chart as a record, with the free functions every chart family
// has (charts/chart.h). The chart, its units and its domain are those of
// charts/run_length.h: Z_t = (1 - lambda) Z_(t-1) + lambda X_t, limits at
// +-k s with s = sqrt(lambda/(2 - lambda)); barrier and head start in units
// of s.
#pragma once

#include <cstdint>

#include "charts/chart.h"

namespace zbk {

struct ewma_chart {
  double lambda = 0.1;  // the weight, 2^-20 <= lambda <= 1
  double k = 3.0;       // the limits' width in asymptotic standard deviations, 0 < k <= 1024
  int32_t sided = CHART_TWO_SIDED;
  double barrier = 0.0;       // zr: the reflecting barrier of a one-sided chart (upper: zr <= 0, lower: zr >= 0)
  double head_start = 0.0;    // z0 (two-sided: |z0| <= k; upper: zr <= z0 <= k; lower: -k <= z0 <= zr)
  bool steady_state = false;  // start from the conditional stationary distribution (no head start)
};

int64_t arl_work_doubles(const ewma_chart& chart, const rl_accuracy& acc);
int32_t arl(const ewma_chart& chart, double delta, const rl_accuracy& acc, double* work, int64_t work_doubles,
            chart_arl_result* result);

int64_t rl_distribution_work_doubles(const ewma_chart& chart, const rl_accuracy& acc, int64_t upto);
int32_t rl_distribution(const ewma_chart& chart, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                        double* distribution, double* work, int64_t work_doubles, rl_distribution_result* result);

int64_t rl_quantile_work_doubles(const ewma_chart& chart, const rl_accuracy& acc, int32_t count);
int32_t rl_quantiles(const ewma_chart& chart, double delta, const rl_accuracy& acc, const double* alpha, int32_t count,
                     int64_t* quantile, double* margin, double* level_error, double* work, int64_t work_doubles,
                     rl_quantile_result* result);

}  // namespace zbk
