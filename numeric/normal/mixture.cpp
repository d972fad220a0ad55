// Normal mixture: preparation and evaluation on the logarithmic scale.
//
// Preparation: weights tested (and the largest found), then scaled by that
// largest weight only when n times it could exceed DBL_MAX, standard
// deviations tested, weights divided by their sum; in a quantile mode the
// components are Shell-sorted by ascending mean (gaps n/2, n/4, ..., 1; equal
// means are exchanged too), all three arrays moved together.
//
// Evaluation: for each component with a positive weight,
//   log F += log w + log Phi(h),  log(1 - F) += log w + log(1 - Phi(h)),
//   log f += log w + log phi(h) - log s,   h = (x - mu) / s,
// each sum formed by log_add from the start value -2^53 (log 0), the first two
// capped at 0 so rounding cannot lift a probability above 1.
#include "numeric/normal/mixture.h"

#include <algorithm>

#include "numeric/bits.h"
#include "numeric/exp.h"
#include "numeric/fp_limits.h"
#include "numeric/normal/mixture_quantile.h"
#include "numeric/normal/tails.h"
#include "platform/log.h"
#include "zobekrun/missing_value.h"

namespace zbk {

namespace {

constexpr double LN2 = from_bits(0x3FE62E42FEFA39EF);  // 0.6931471805599453

// Error codes in 32-bit wrap-around arithmetic, as the integer result type
// holds them.
inline int32_t code_of(int32_t n, int32_t times, int32_t index) {
  return static_cast<int32_t>(static_cast<uint32_t>(n) * static_cast<uint32_t>(times) + static_cast<uint32_t>(index));
}

void exchange(normal_mixture* r, int32_t a, int32_t b) {
  std::swap(r->weights[a], r->weights[b]);
  std::swap(r->means[a], r->means[b]);
  std::swap(r->sds[a], r->sds[b]);
}

void sort_by_mean(normal_mixture* r) {
  const int32_t n = r->count;
  for (int32_t gap = n / 2; gap > 0; gap /= 2) {
    for (int32_t j = gap; j < n; ++j) {
      for (int32_t k = j - gap; k >= 0; k -= gap) {
        if (r->means[k + gap] > r->means[k]) break;
        exchange(r, k, k + gap);
      }
    }
  }
}

}  // namespace

double log_add(double a, double b) {
  if (a > b) return a + num_log1p(num_exp(-(a - b)));
  if (a == b) return a + LN2;
  return b + num_log1p(num_exp(a - b));
}

int normal_mixture_compute(normal_mixture* r) {
  if ((r->flags & MIXTURE_PREPARED) == 0) {
    const int32_t n = r->count;
    double* w = r->weights;
    double largest = -1.0;
    for (int32_t i = 0; i < n; ++i) {
      if (w[i] < 0.0) return code_of(n, 1, i);
      largest = std::max(largest, w[i]);
    }
    if (largest <= 0.0) {
      const int32_t code = code_of(n, 10, 0);
      if (code != 0) return code;
    } else {
      const double scale = DBL_LARGEST / static_cast<double>(n) > largest ? 1.0 : largest;
      double sum = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        w[i] = w[i] / scale;
        if (r->sds[i] < 0.0) return code_of(n, 2, i);
        sum = sum + w[i];
      }
      if (sum <= 0.0) return code_of(n, 10, 0);
      for (int32_t i = 0; i < n; ++i) w[i] = w[i] / sum;
      if ((r->mode & 6) != 0 && n >= 2) sort_by_mean(r);
      r->flags |= MIXTURE_PREPARED;
    }
  }
  if ((r->mode & 6) != 0) return normal_mixture_quantile(r);
  return normal_mixture_eval(r);
}

int normal_mixture_eval(normal_mixture* r) {
  r->log_cdf = MIXTURE_LOG_ZERO;
  r->log_sf = MIXTURE_LOG_ZERO;
  r->log_pdf = MIXTURE_LOG_ZERO;
  for (int32_t i = 0; i < r->count; ++i) {
    const double w = r->weights[i];
    if (w <= 0.0) continue;
    const double s = std::max(r->sds[i], MIXTURE_SD_FLOOR);
    const double h = (r->x - r->means[i]) / s;
    double log_lower, log_upper, log_density;
    if (normal_log_tails(h, &log_lower, &log_upper, &log_density) != 0) {
      const double missing = from_bits(MISSING_ORDINARY);
      r->log_cdf = missing;
      r->log_sf = missing;
      r->log_pdf = missing;
      return 1;
    }
    const double lw = platform_log(w);
    const double ls = platform_log(s);
    r->log_cdf = std::min(log_add(r->log_cdf, lw + log_lower), 0.0);
    r->log_sf = std::min(log_add(r->log_sf, lw + log_upper), 0.0);
    r->log_pdf = log_add(r->log_pdf, (lw + log_density) - ls);
  }
  return 0;
}

}  // namespace zbk
