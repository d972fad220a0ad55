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

accurate_outcome guarded_chart_arl(double delta, double lambda, double k, const ewma_chart_options& chart, double eps,
                                   int32_t start_panels, accurate_work& work) {
  if (work.chart.empty()) work.chart.resize(static_cast<size_t>(chart_arl_work_doubles(0)));
  rl_accuracy acc;
  acc.eps = eps;
  acc.start_panels = start_panels;
  chart_arl_result r{};
  accurate_outcome out;
  double* area = work.chart.data();
  const int64_t size = static_cast<int64_t>(work.chart.size());
  const host::guarded_outcome g =
      host::run_guarded_fn([&] { chart_arl(delta, lambda, k, chart, acc, area, size, &r); });
  out.faulted = g.faulted;
  out.fault_code = g.code;
  out.result.arl = r.arl;
  out.result.error = r.error;
  out.result.nodes = r.nodes;
  out.result.panels = r.panels;
  out.result.status = r.status;
  return out;
}

quantile_outcome guarded_quantile(double lambda, double k, const ewma_chart_options& chart, double alpha, double eps,
                                  int32_t start_panels, accurate_work& work) {
  if (work.quantile.empty()) work.quantile.resize(static_cast<size_t>(rl_quantile_work_doubles(0, 1)));
  rl_accuracy acc;
  acc.eps = eps;
  acc.start_panels = start_panels;
  rl_quantile_result r{};
  quantile_outcome q;
  double* area = work.quantile.data();
  const int64_t size = static_cast<int64_t>(work.quantile.size());
  const host::guarded_outcome g = host::run_guarded_fn(
      [&] { rl_quantiles(0.0, lambda, k, chart, acc, &alpha, 1, &q.quantile, &q.margin, area, size, &r); });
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

const char* engine_status_words(int32_t status) {
  switch (status) {
    case ARL_ENGINE_OK: return "ok";
    case ARL_ENGINE_BAD_ARGUMENT: return "outside the accurate engine's domain";
    case ARL_ENGINE_BAD_NODES: return "node count out of range";
    case ARL_ENGINE_SMALL_WORK: return "work area too small";
    case ARL_ENGINE_SINGULAR: return "the linear system is singular or grows beyond the double range";
    case ARL_ENGINE_UNUSABLE: return "no usable run length (the run length is beyond the double range)";
    case ARL_ENGINE_NOT_CONVERGED: return "no agreement to the accuracy within the largest rule";
    case ARL_ENGINE_BELOW_FLOOR: return "the accuracy asked for is finer than the engine's floor of 1e-14";
    case ARL_ENGINE_IMPRECISE: return "the rounding of the solve alone exceeds the accuracy asked for";
    default: return "unknown engine status";
  }
}

}  // namespace zbk::cli
