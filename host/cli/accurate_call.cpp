/*
 * Runs the run-length engines under the host's fault guard and returns a fault as data in the
 * outcome next to the result. The plain entry uses a work area sized once at construction. The two
 * chart entries go through visit_record to a template for the record's family, which sizes the
 * caller's vector, makes the guarded call and copies the result into the common outcome form.
 * Callers test ok() before using a value, since the result fields are filled in after a fault too.
 */
#include "host/cli/accurate_call.h"

#include "host/cli/number_text.h"
#include "host/fault_guard.h"
#include "numeric/bits.h"

namespace zbk::cli {

// Sized for the same node limit that guarded_accurate_arl passes, as that function never grows the
// area. The other two vectors start empty.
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

// `work` at least `need` doubles.
void grow(std::vector<double>& work, int64_t need) {
  // The sign test comes first: a negative need cast to size_t would become a huge size. The vector
  // never shrinks, so later calls reuse its memory.
  if (need > 0 && work.size() < static_cast<size_t>(need)) work.resize(static_cast<size_t>(need));
}

// The outcome of a guarded call whose result has these fields.
template <class Result>
accurate_outcome outcome_of(const host::guarded_outcome& g, double arl, const Result& r) {
  accurate_outcome out;
  out.faulted = g.faulted;
  out.fault_code = g.code;
  out.result.arl = arl;
  out.result.error = r.error;
  out.result.nodes = r.nodes;
  out.result.panels = r.panels;
  out.result.status = r.status;
  return out;
}

// The family's arl and rl_quantiles for a record of any family (Chart one of
// any_chart's records), made for each family by visit_record.
template <class Chart>
accurate_outcome guarded_family_arl(const Chart& chart, double delta, double eps, int32_t start_panels,
                                    std::vector<double>& work) {
  rl_accuracy acc;
  acc.eps = eps;
  acc.start_panels = start_panels;
  chart_arl_result r{};
  // Preset so that a call cut short by a fault before it writes r does not leave the zeroed
  // status.
  r.status = ARL_ENGINE_BAD_ARGUMENT;
  grow(work, arl_work_doubles(chart, acc));
  // Taken after grow, because a resize may move the storage.
  double* area = work.data();
  const auto size = static_cast<int64_t>(work.size());
  const host::guarded_outcome g = host::run_guarded_fn([&] { arl(chart, delta, acc, area, size, &r); });
  return outcome_of(g, r.arl, r);
}

template <class Chart>
quantile_outcome guarded_family_quantile(const Chart& chart, double alpha, double eps, int32_t start_panels,
                                         std::vector<double>& work) {
  rl_accuracy acc;
  acc.eps = eps;
  acc.start_panels = start_panels;
  rl_quantile_result r{};
  r.status = ARL_ENGINE_BAD_ARGUMENT;
  quantile_outcome q;
  double level_error = 0.0;
  // The count 1 matches the single level passed to rl_quantiles below.
  grow(work, rl_quantile_work_doubles(chart, acc, 1));
  double* area = work.data();
  const auto size = static_cast<int64_t>(work.size());
  const host::guarded_outcome g = host::run_guarded_fn(
      [&] { rl_quantiles(chart, 0.0, acc, &alpha, 1, &q.quantile, &q.margin, &level_error, area, size, &r); });
  // There is no run length here, so arl is set to 0.
  q.outcome = outcome_of(g, 0.0, r);
  return q;
}

}  // namespace

accurate_outcome guarded_chart_arl(const any_chart& chart, double delta, double eps, int32_t start_panels,
                                   std::vector<double>& work) {
  return visit_record(chart,
                      [&](const auto& record) { return guarded_family_arl(record, delta, eps, start_panels, work); });
}

quantile_outcome guarded_chart_quantile(const any_chart& chart, double alpha, double eps, int32_t start_panels,
                                        std::vector<double>& work) {
  return visit_record(
      chart, [&](const auto& record) { return guarded_family_quantile(record, alpha, eps, start_panels, work); });
}

}  // namespace zbk::cli
