// The accurate run length for the tool: the n-node engine's accurate_arl run
// under the host's fault guard (module control state, faults caught), with a
// work area the caller keeps between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "charts/arl_engine.h"
#include "charts/chart.h"
#include "charts/run_length.h"
#include "host/cli/any_chart.h"

namespace zbk::cli {

// The default relative accuracy of every accurate value the tool prints.
inline constexpr double TOOL_DEFAULT_ACCURACY = 1e-10;

// The work area of accurate_arl for its default largest rule; the areas of
// the families' arl and quantiles are made (and grown) when first needed.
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

// The alpha-quantile of a chart's run length in control (delta 0) from its
// family's rl_quantiles under run_guarded, with its margin: result.error
// holds the quantile's absolute error estimate, result.arl is unused.
struct quantile_outcome {
  accurate_outcome outcome;
  int64_t quantile = 0;
  double margin = 0.0;
};

// arl(record, delta, {eps, start_panels}) of the chart's family under
// run_guarded, on `work` grown to what the family asks; the result in the
// form of accurate_arl's (for the EWMA chart the run-length engine's
// chart_arl).
accurate_outcome guarded_chart_arl(const any_chart& chart, double delta, double eps, int32_t start_panels,
                                   std::vector<double>& work);

// rl_quantiles(record, 0, {eps, start_panels}, alpha) of the chart's family
// under run_guarded, on `work` grown as above.
quantile_outcome guarded_chart_quantile(const any_chart& chart, double alpha, double eps, int32_t start_panels,
                                        std::vector<double>& work);

}  // namespace zbk::cli
