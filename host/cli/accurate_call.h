// The accurate run length for the tool: the n-node engine's accurate_arl run
// under the host's fault guard (module control state, faults caught), with a
// work area the caller keeps between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "charts/chart.h"
#include "charts/cusum.h"
#include "charts/shewhart.h"
#include "ewma/arl_engine.h"
#include "ewma/run_length.h"

namespace zbk::cli {

// The default relative accuracy of every accurate value the tool prints.
inline constexpr double TOOL_DEFAULT_ACCURACY = 1e-10;

// The work area of accurate_arl for its default largest rule; the areas of
// chart_arl, the other families' arl and the quantiles are made (and grown)
// when first needed.
struct accurate_work {
  std::vector<double> doubles;
  std::vector<double> chart;
  std::vector<double> quantile;
  accurate_work();
};

struct accurate_outcome {
  accurate_arl_result result{};  // status ARL_ENGINE_OK: the value, its error estimate, the nodes
  bool faulted = false;          // a floating-point fault ended the call (result not usable)
  uint32_t fault_code = 0;
  bool ok() const { return !faulted && result.status == ARL_ENGINE_OK; }
};

// accurate_arl(delta, lambda, k, 0, eps, start_panels, default largest rule)
// under run_guarded.
accurate_outcome guarded_accurate_arl(double delta, double lambda, double k, double eps, int32_t start_panels,
                                      accurate_work& work);

// chart_arl(delta, lambda, k, chart, {eps, start_panels}) under run_guarded,
// its result in the form of accurate_arl's.
accurate_outcome guarded_chart_arl(double delta, double lambda, double k, const ewma_chart_options& chart, double eps,
                                   int32_t start_panels, accurate_work& work);

// The alpha-quantile of the chart's run length in control (delta 0) from
// rl_quantiles under run_guarded, with its margin (rl_quantiles): result.error
// holds the quantile's absolute error estimate, result.arl is unused.
struct quantile_outcome {
  accurate_outcome outcome;
  int64_t quantile = 0;
  double margin = 0.0;
};
quantile_outcome guarded_quantile(double lambda, double k, const ewma_chart_options& chart, double alpha, double eps,
                                  int32_t start_panels, accurate_work& work);

// arl(chart, delta, {eps, start_panels}) of a CUSUM or Shewhart chart under
// run_guarded, its result in the form of accurate_arl's.
accurate_outcome guarded_family_arl(const cusum_chart& chart, double delta, double eps, int32_t start_panels,
                                    accurate_work& work);
accurate_outcome guarded_family_arl(const shewhart_chart& chart, double delta, double eps, int32_t start_panels,
                                    accurate_work& work);

// The in-control alpha-quantile of a CUSUM or Shewhart chart, as
// guarded_quantile gives the EWMA chart's.
quantile_outcome guarded_family_quantile(const cusum_chart& chart, double alpha, double eps, int32_t start_panels,
                                         accurate_work& work);
quantile_outcome guarded_family_quantile(const shewhart_chart& chart, double alpha, double eps, int32_t start_panels,
                                         accurate_work& work);

}  // namespace zbk::cli
