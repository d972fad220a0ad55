// Stand-ins for the CUSUM and Shewhart charts' functions until their
// implementations are merged: every call reports BAD_ARGUMENT.
#include "charts/cusum.h"
#include "charts/shewhart.h"

namespace zbk {

namespace {

template <class R>
int32_t refuse(R* result) {
  if (result != nullptr) result->status = ARL_ENGINE_BAD_ARGUMENT;
  return ARL_ENGINE_BAD_ARGUMENT;
}

}  // namespace

int64_t arl_work_doubles(const cusum_chart&, const rl_accuracy&) { return 1; }
int32_t arl(const cusum_chart&, double, const rl_accuracy&, double*, int64_t, chart_arl_result* r) {
  return refuse(r);
}
int64_t rl_distribution_work_doubles(const cusum_chart&, const rl_accuracy&, int64_t) { return 1; }
int32_t rl_distribution(const cusum_chart&, double, const rl_accuracy&, int64_t, double*, double*, double*, int64_t,
                        rl_distribution_result* r) {
  return refuse(r);
}
int64_t rl_quantile_work_doubles(const cusum_chart&, const rl_accuracy&, int32_t) { return 1; }
int32_t rl_quantiles(const cusum_chart&, double, const rl_accuracy&, const double*, int32_t, int64_t*, double*, double*,
                     double*, int64_t, rl_quantile_result* r) {
  return refuse(r);
}
int64_t arl_work_doubles(const shewhart_chart&, const rl_accuracy&) { return 1; }
int32_t arl(const shewhart_chart&, double, const rl_accuracy&, double*, int64_t, chart_arl_result* r) {
  return refuse(r);
}
int64_t rl_distribution_work_doubles(const shewhart_chart&, const rl_accuracy&, int64_t) { return 1; }
int32_t rl_distribution(const shewhart_chart&, double, const rl_accuracy&, int64_t, double*, double*, double*, int64_t,
                        rl_distribution_result* r) {
  return refuse(r);
}
int64_t rl_quantile_work_doubles(const shewhart_chart&, const rl_accuracy&, int32_t) { return 1; }
int32_t rl_quantiles(const shewhart_chart&, double, const rl_accuracy&, const double*, int32_t, int64_t*, double*,
                     double*, double*, int64_t, rl_quantile_result* r) {
  return refuse(r);
}

}  // namespace zbk
