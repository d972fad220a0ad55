// Stand-ins for the CUSUM chart's functions until its implementation is
// merged: a coarse Markov chain for the one-sided ARL, geometric
// distributions. Not for use.
#include <cmath>
#include <vector>

#include "charts/cusum.h"
#include "charts/ewma.h"
#include "numeric/normal_cdf.h"

namespace zbk {

namespace {

// Shared refusal path: the caller gets the same code from the return value and from the status
// field, and a null result is tolerated so that a refused call can still report. The other result
// fields are left as they were.
template <class R>
int32_t refuse(R* result) {
  if (result != nullptr) result->status = ARL_ENGINE_BAD_ARGUMENT;
  return ARL_ENGINE_BAD_ARGUMENT;
}

// Average run length of the upper statistic max(0, S + X - k), with X normal of mean delta and
// unit variance, started at s and stopped above h. The range is cut into m states, and the
// expected run lengths L solve (I - P) L = 1, where P holds the moves between states that do not
// signal.
double one_sided(double k, double h, double delta, double s) {
  const int m = 101;
  // State i stands for the value i * w, and state 0 has only a half cell above zero, so the last
  // cell ends at (m - 0.5) * w = h. With h = 5, w is 10/201, about 0.0498, and 100.5 * w = 5.
  const double w = 2.0 * h / (2.0 * m - 1.0);
  std::vector<double> a(static_cast<size_t>(m * m)), b(static_cast<size_t>(m), 1.0);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      const double zi = i * w;
      // State 0 takes all the probability below w / 2, because the statistic is clipped at zero;
      // the other states take the probability of their own cell. What is left of the row is the
      // chance of a signal.
      double p = j == 0 ? normal_cdf(w / 2 - zi + k - delta)
                        : normal_cdf((j + 0.5) * w - zi + k - delta) - normal_cdf((j - 0.5) * w - zi + k - delta);
      a[static_cast<size_t>(i * m + j)] = (i == j ? 1.0 : 0.0) - p;
    }
  }
  // Elimination without row exchanges: the rows of P sum to less than 1, so I - P is diagonally
  // dominant and its pivots do not vanish in exact arithmetic.
  for (int c = 0; c < m; ++c) {
    for (int r = c + 1; r < m; ++r) {
      const double f = a[static_cast<size_t>(r * m + c)] / a[static_cast<size_t>(c * m + c)];
      for (int j = c; j < m; ++j) a[static_cast<size_t>(r * m + j)] -= f * a[static_cast<size_t>(c * m + j)];
      b[static_cast<size_t>(r)] -= f * b[static_cast<size_t>(c)];
    }
  }
  // Back substitution overwrites b from the last row up, so the entries read at j > r are already
  // solved run lengths.
  for (int r = m - 1; r >= 0; --r) {
    double t = b[static_cast<size_t>(r)];
    for (int j = r + 1; j < m; ++j) t -= a[static_cast<size_t>(r * m + j)] * b[static_cast<size_t>(j)];
    b[static_cast<size_t>(r)] = t / a[static_cast<size_t>(r * m + r)];
  }
  // The start is rounded to the nearest state. An s just below h can give s / w near 100.5 and
  // round to 101, hence the cap at m - 1.
  const int start = static_cast<int>(std::lround(s / w));
  return b[static_cast<size_t>(start < m ? start : m - 1)];
}

double cusum_arl(const cusum_chart& c, double delta) {
  if (c.sided == CHART_UPPER) return one_sided(c.k, c.h, delta, c.head_start);
  // A downward shift looks to the lower side as an upward one does to the upper side, so negating
  // delta is enough.
  if (c.sided == CHART_LOWER) return one_sided(c.k, c.h, -delta, c.head_start);
  const double up = one_sided(c.k, c.h, delta, 0.0), down = one_sided(c.k, c.h, -delta, 0.0);
  // The signal rates of the two sides add: run lengths of 200 and 200 combine to 100.
  return 1.0 / (1.0 / up + 1.0 / down);
}

// Written as conditions that must hold, so a NaN in any of them compares false and is refused. h >
// 0 also keeps the cell width in one_sided from being zero.
bool cusum_ok(const cusum_chart& c, double delta) {
  return c.k >= 0 && c.k <= CUSUM_MAX_K && c.h > 0 && c.h <= CUSUM_MAX_H && c.head_start >= 0 && c.head_start < c.h &&
         std::fabs(delta) <= 1024;
}

// The value comes as a callable so that the matrix is solved only after the arguments pass. The
// error and node figures are constants, not measured; a run length that is not finite is reported
// as unusable.
template <class Chart, class F>
int32_t stub_arl(const Chart&, double, chart_arl_result* r, bool ok, F value) {
  if (!ok) return refuse(r);
  r->arl = value();
  r->error = 1e-12;
  r->nodes = 101;
  r->panels = 1;
  r->status = std::isfinite(r->arl) ? ARL_ENGINE_OK : ARL_ENGINE_UNUSABLE;
  return r->status;
}

// Fills P(RL > n) = (1 - p)^n with p = 1 / arl, index n - 1 holding sample n. For arl = 100 the
// first two survivals are 0.99 and 0.9801. Both arrays need room for upto values, though
// distribution may be null.
int32_t geometric(double arl, int64_t upto, double* survival, double* distribution, rl_distribution_result* r) {
  const double p = 1.0 / arl;
  for (int64_t n = 1; n <= upto; ++n) {
    survival[n - 1] = std::pow(1 - p, static_cast<double>(n));
    if (distribution != nullptr) distribution[n - 1] = 1 - survival[n - 1];
  }
  r->error = 1e-12;
  r->mean = arl;
  r->mean_error = 1e-12;
  r->rho = 1 - p;
  r->rho_lo = r->rho_hi = r->rho;
  r->tail_from = 0;
  r->nodes = 101;
  r->panels = 1;
  r->status = ARL_ENGINE_OK;
  return ARL_ENGINE_OK;
}

int32_t geometric_q(double arl, const double* alpha, int32_t count, int64_t* q, double* margin, double* level_error,
                    rl_quantile_result* r) {
  const double p = 1.0 / arl;
  for (int32_t i = 0; i < count; ++i) {
    // Smallest n with 1 - (1 - p)^n >= alpha; log1p keeps precision when p or alpha is small. For
    // arl = 100 and alpha = 0.5 the ratio is about 68.97, giving 69.
    q[i] = static_cast<int64_t>(std::ceil(std::log1p(-alpha[i]) / std::log1p(-p)));
    // An alpha of 0 would give sample 0, but a run length is at least 1.
    if (q[i] < 1) q[i] = 1;
    margin[i] = 1e-3;
    if (level_error != nullptr) level_error[i] = 1e-12;
  }
  r->error = 1e-12;
  r->rho = 1 - p;
  r->nodes = 101;
  r->panels = 1;
  r->status = ARL_ENGINE_OK;
  return ARL_ENGINE_OK;
}

}  // namespace

// The CUSUM functions ignore the caller's work array, since one_sided allocates its own matrix, so
// the size is a token one.
int64_t arl_work_doubles(const cusum_chart&, const rl_accuracy&) { return 1; }
int32_t arl(const cusum_chart& c, double delta, const rl_accuracy&, double*, int64_t, chart_arl_result* r) {
  return stub_arl(c, delta, r, cusum_ok(c, delta), [&] { return cusum_arl(c, delta); });
}
int64_t rl_distribution_work_doubles(const cusum_chart&, const rl_accuracy&, int64_t) { return 1; }
int32_t rl_distribution(const cusum_chart& c, double delta, const rl_accuracy&, int64_t upto, double* s, double* d,
                        double*, int64_t, rl_distribution_result* r) {
  // Two-sided charts are refused here and in rl_quantiles, although arl accepts them.
  if (!cusum_ok(c, delta) || c.sided == CHART_TWO_SIDED) return refuse(r);
  // Shift, limits and head start reach the distribution only through its mean.
  return geometric(cusum_arl(c, delta), upto, s, d, r);
}
int64_t rl_quantile_work_doubles(const cusum_chart&, const rl_accuracy&, int32_t) { return 1; }
int32_t rl_quantiles(const cusum_chart& c, double delta, const rl_accuracy&, const double* alpha, int32_t count,
                     int64_t* q, double* m, double* e, double*, int64_t, rl_quantile_result* r) {
  if (!cusum_ok(c, delta) || c.sided == CHART_TWO_SIDED) return refuse(r);
  return geometric_q(cusum_arl(c, delta), alpha, count, q, m, e, r);
}
}  // namespace zbk

// The EWMA record's functions, forwarding to the run-length library as its
// implementation will.
namespace zbk {

namespace {

// Lambda and k are not carried here; the callers pass them as separate arguments beside these
// options.
ewma_chart_options options_of(const ewma_chart& c) {
  ewma_chart_options o;
  o.sided = c.sided;
  o.barrier = c.barrier;
  o.head_start = c.head_start;
  o.steady_state = c.steady_state;
  return o;
}

}  // namespace

int64_t arl_work_doubles(const ewma_chart&, const rl_accuracy& acc) { return chart_arl_work_doubles(acc.max_nodes); }
int32_t arl(const ewma_chart& chart, double delta, const rl_accuracy& acc, double* work, int64_t work_doubles,
            chart_arl_result* result) {
  return chart_arl(delta, chart.lambda, chart.k, options_of(chart), acc, work, work_doubles, result);
}
int64_t rl_distribution_work_doubles(const ewma_chart&, const rl_accuracy& acc, int64_t upto) {
  // Not a recursion: the integer first argument selects the library's overload instead of the one
  // taking a chart.
  return rl_distribution_work_doubles(acc.max_nodes, upto);
}
int32_t rl_distribution(const ewma_chart& chart, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                        double* distribution, double* work, int64_t work_doubles, rl_distribution_result* result) {
  // The leading double selects the library's overload here too; delta comes before the chart's
  // parameters, the reverse of this function's own order.
  return rl_distribution(delta, chart.lambda, chart.k, options_of(chart), acc, upto, survival, distribution, work,
                         work_doubles, result);
}
int64_t rl_quantile_work_doubles(const ewma_chart&, const rl_accuracy& acc, int32_t count) {
  return rl_quantile_work_doubles(acc.max_nodes, count);
}
int32_t rl_quantiles(const ewma_chart& chart, double delta, const rl_accuracy& acc, const double* alpha, int32_t count,
                     int64_t* quantile, double* margin, double* level_error, double* work, int64_t work_doubles,
                     rl_quantile_result* result) {
  return rl_quantiles(delta, chart.lambda, chart.k, options_of(chart), acc, alpha, count, quantile, margin, level_error,
                      work, work_doubles, result);
}

}  // namespace zbk
