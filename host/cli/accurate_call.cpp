#include "host/cli/accurate_call.h"

#include "host/cli/number_text.h"
#include "host/fault_guard.h"
#include "numeric/bits.h"

namespace zbk::cli {

accurate_work::accurate_work() : doubles(static_cast<size_t>(accurate_arl_work_doubles(ACCURATE_ARL_MAX_NODES))) {}

accurate_outcome guarded_accurate_arl(double delta, double lambda, double k, double eps, int32_t start_panels,
                                      accurate_work& work) {
  accurate_outcome out;
  double* area = work.doubles.data();
  const int64_t size = static_cast<int64_t>(work.doubles.size());
  const host::guarded_outcome g = host::run_guarded_fn(
      [&] { accurate_arl(delta, lambda, k, 0.0, eps, start_panels, ACCURATE_ARL_MAX_NODES, area, size, &out.result); });
  out.faulted = g.faulted;
  out.fault_code = g.code;
  return out;
}

namespace {

// The record's arl under the guard, into `work.chart` grown to its size.
template <class Chart>
accurate_outcome record_arl(const Chart& chart, double delta, double eps, int32_t start_panels, accurate_work& work) {
  rl_accuracy acc;
  acc.eps = eps;
  acc.start_panels = start_panels;
  chart_arl_result r{};
  r.status = ARL_ENGINE_BAD_ARGUMENT;
  r.arl = 0.0;
  r.error = 0.0;
  r.nodes = 0;
  r.panels = 0;
  accurate_outcome out;
  const int64_t need = arl_work_doubles(chart, acc);
  if (need > 0 && work.chart.size() < static_cast<size_t>(need)) work.chart.resize(static_cast<size_t>(need));
  double* area = work.chart.data();
  const auto size = static_cast<int64_t>(work.chart.size());
  const host::guarded_outcome g = host::run_guarded_fn([&] { arl(chart, delta, acc, area, size, &r); });
  out.faulted = g.faulted;
  out.fault_code = g.code;
  out.result.arl = r.arl;
  out.result.error = r.error;
  out.result.nodes = r.nodes;
  out.result.panels = r.panels;
  out.result.status = r.status;
  return out;
}

template <class Chart>
quantile_outcome record_quantile(const Chart& chart, double alpha, double eps, int32_t start_panels,
                                 accurate_work& work) {
  rl_accuracy acc;
  acc.eps = eps;
  acc.start_panels = start_panels;
  rl_quantile_result r{};
  r.status = ARL_ENGINE_BAD_ARGUMENT;
  quantile_outcome q;
  double level_error = 0.0;
  const int64_t need = rl_quantile_work_doubles(chart, acc, 1);
  if (need > 0 && work.quantile.size() < static_cast<size_t>(need)) work.quantile.resize(static_cast<size_t>(need));
  double* area = work.quantile.data();
  const auto size = static_cast<int64_t>(work.quantile.size());
  const host::guarded_outcome g = host::run_guarded_fn(
      [&] { rl_quantiles(chart, 0.0, acc, &alpha, 1, &q.quantile, &q.margin, &level_error, area, size, &r); });
  accurate_outcome& out = q.outcome;
  out.faulted = g.faulted;
  out.fault_code = g.code;
  out.result.arl = 0.0;
  out.result.error = r.error;
  out.result.nodes = r.nodes;
  out.result.panels = r.panels;
  out.result.status = r.status;
  return q;
}

}  // namespace

accurate_outcome guarded_family_arl(const ewma_chart& chart, double delta, double eps, int32_t start_panels,
                                    accurate_work& work) {
  return record_arl(chart, delta, eps, start_panels, work);
}

accurate_outcome guarded_family_arl(const cusum_chart& chart, double delta, double eps, int32_t start_panels,
                                    accurate_work& work) {
  return record_arl(chart, delta, eps, start_panels, work);
}

accurate_outcome guarded_family_arl(const shewhart_chart& chart, double delta, double eps, int32_t start_panels,
                                    accurate_work& work) {
  return record_arl(chart, delta, eps, start_panels, work);
}

quantile_outcome guarded_family_quantile(const ewma_chart& chart, double alpha, double eps, int32_t start_panels,
                                         accurate_work& work) {
  return record_quantile(chart, alpha, eps, start_panels, work);
}

quantile_outcome guarded_family_quantile(const cusum_chart& chart, double alpha, double eps, int32_t start_panels,
                                         accurate_work& work) {
  return record_quantile(chart, alpha, eps, start_panels, work);
}

quantile_outcome guarded_family_quantile(const shewhart_chart& chart, double alpha, double eps, int32_t start_panels,
                                         accurate_work& work) {
  return record_quantile(chart, alpha, eps, start_panels, work);
}

}  // namespace zbk::cli
