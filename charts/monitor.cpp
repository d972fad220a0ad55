// The charts run on data (charts/monitor.h): the statistic, its limits and
// the signals of each family, and the Phase I estimates.
#include "charts/monitor.h"

#include <cmath>
#include <limits>

#include "charts/arl_engine.h"
#include "numeric/bits.h"

namespace zbk {

namespace {

// Stands for "no value" in results: the limit of a side the chart does not watch, each double of a
// missing point, and c4 of a sample too small to have one.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// 2/sqrt(pi) (d2 of the moving range of two), 1/sqrt(pi) and sqrt(pi)/2.
const double D2_OF_TWO = from_bits(0x3ff20dd750429b6dULL);     // 1.1283791670955126
const double INV_SQRT_PI = from_bits(0x3fe20dd750429b6dULL);   // 0.5641895835477563
const double HALF_SQRT_PI = from_bits(0x3fec5bf891b4ef6bULL);  // 0.886226925452758
// The variance of a moving range of two, 2(1 - 2/pi), and the covariance of
// neighbouring ones, (4/pi)(pi/12 + sqrt(3)/2 - 1), in units of sigma^2.
const double MR_VARIANCE = from_bits(0x3fe7419f246c6efbULL);    // 0.7267604552648373
const double MR_COVARIANCE = from_bits(0x3fc4d50b33898f33ULL);  // 0.16275157944175475

// Quiet tests: classification, no ordered comparison of a NaN.
bool finite(double x) { return std::isfinite(x); }
bool missing(double x) { return std::isnan(x); }

// An unknown code must be refused here: the update functions test only for the two one-sided codes
// and would treat anything else as two-sided.
bool sided_valid(int32_t sided) { return sided == CHART_TWO_SIDED || sided == CHART_UPPER || sided == CHART_LOWER; }

bool setup_valid(const monitor_setup& s) { return finite(s.mean) && finite(s.sd) && s.sd > 0.0; }

// Limit, head start and barrier are all in units of the statistic's asymptotic standard deviation,
// measured from the mean. The barrier counts only for one-sided charts and lies on the side away
// from the limit, so an upper chart with k = 3 and barrier -1 takes a head start from -1 to 3, and
// a lower chart the mirror image. Finiteness is tested first, so no NaN reaches the ordered
// comparisons.
bool chart_valid(const ewma_chart& c) {
  if (!finite(c.lambda) || !finite(c.k) || !finite(c.head_start) || !finite(c.barrier)) return false;
  if (c.lambda < ARL_ENGINE_MIN_LAMBDA || c.lambda > 1.0 || !(c.k > 0.0) || c.k > ARL_ENGINE_MAX_K) return false;
  if (!sided_valid(c.sided)) return false;
  if (c.sided == CHART_UPPER) return c.barrier <= 0.0 && c.barrier <= c.head_start && c.head_start <= c.k;
  if (c.sided == CHART_LOWER) return c.barrier >= 0.0 && c.head_start <= c.barrier && -c.k <= c.head_start;
  return std::fabs(c.head_start) <= c.k;
}

// The head start must lie strictly below h, so neither sum starts on or beyond its limit.
bool chart_valid(const cusum_chart& c) {
  if (!finite(c.k) || !finite(c.h) || !finite(c.head_start) || !sided_valid(c.sided)) return false;
  return c.k >= 0.0 && c.k <= CUSUM_MAX_K && c.h > 0.0 && c.h <= CUSUM_MAX_H && c.head_start >= 0.0 &&
         c.head_start < c.h;
}

// At least one rule has to be chosen and no bit outside the known ones may be set.
bool chart_valid(const shewhart_chart& c) {
  if (c.rules == 0 || (c.rules & ~SHEWHART_ALL_RULES) != 0 || !finite(c.limit)) return false;
  return c.limit > 0.0 && c.limit <= SHEWHART_MAX_LIMIT;
}

// s = sqrt(lambda/(2 - lambda)), the EWMA's asymptotic standard deviation in sigma.
double ewma_spread(const ewma_chart& c) { return std::sqrt(c.lambda / (2.0 - c.lambda)); }

// The update functions return through here before touching their state, so a gap advances neither
// the count nor the EWMA's decay nor the runs: the next observation follows the last one present.
// The signal is 0, and a null point is allowed.
int32_t missing_point(monitor_point* point) {
  if (point != nullptr) {
    *point = {NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER, 0};
  }
  return MONITOR_MISSING;
}

// Every observation a number or a NaN (a missing one); an infinity refuses the series.
bool series_valid(const double* x, int64_t n) {
  // An empty series may come with a null pointer.
  if (n < 0 || (n > 0 && x == nullptr)) return false;
  for (int64_t i = 0; i < n; ++i) {
    if (!missing(x[i]) && !finite(x[i])) return false;
  }
  return true;
}

int popcount(uint32_t v) { return __builtin_popcount(v); }

// A Phase I sample without spread: its mean kept, no standard deviation.
int32_t no_spread(phase1_estimate* e) {
  // The caller has already stored the mean and the number of observations, which remain valid
  // beside the ARL_ENGINE_UNUSABLE status.
  e->sd = 0.0;
  e->mean_se = 0.0;
  e->sd_se = 0.0;
  return ARL_ENGINE_UNUSABLE;
}

}  // namespace

int32_t monitor_start(const ewma_chart& chart, const monitor_setup& setup, ewma_monitor_state* state) {
  if (state == nullptr || !chart_valid(chart) || !setup_valid(setup)) return ARL_ENGINE_BAD_ARGUMENT;
  // The head start is scaled to the data's units. With lambda 0.2 the spread is sqrt(0.2/1.8) =
  // 1/3, so a head start of 1.5 on mean 10 and sd 2 starts z at 10 + 1.5/3 * 2 = 11.
  state->z = setup.mean + (chart.head_start * ewma_spread(chart)) * setup.sd;
  state->decay = 1.0;
  state->t = 0;
  return MONITOR_OK;
}

// Chart and setup are checked again at every call, and nothing is written to the state until all
// checks have passed. A signal does not reset the statistic; a caller who wants a restart calls
// monitor_start.
int32_t monitor_update(const ewma_chart& chart, const monitor_setup& setup, ewma_monitor_state* state, double x,
                       monitor_point* point) {
  if (state == nullptr || !chart_valid(chart) || !setup_valid(setup)) return ARL_ENGINE_BAD_ARGUMENT;
  if (missing(x)) return missing_point(point);
  if (!finite(x)) return ARL_ENGINE_BAD_ARGUMENT;
  const double keep = 1.0 - chart.lambda;
  const double s = ewma_spread(chart);
  double z = keep * state->z + chart.lambda * x;
  if (chart.sided == CHART_UPPER) {
    const double barrier = setup.mean + (chart.barrier * s) * setup.sd;
    // The clamped value is what gets stored, so the next step continues from the barrier and a
    // long drift away from the limit cannot delay a later signal without bound.
    if (z < barrier) z = barrier;
  } else if (chart.sided == CHART_LOWER) {
    const double barrier = setup.mean + (chart.barrier * s) * setup.sd;
    if (z > barrier) z = barrier;
  }
  state->z = z;
  // decay holds (1 - lambda)^(2t) and must be advanced before the width is formed: at its starting
  // value 1 the width would be 0. With lambda 0.2 the first step gives 0.64, hence sqrt(1 - 0.64)
  // = 0.6 of the asymptotic width; the factor then rises towards 1.
  state->decay = state->decay * (keep * keep);
  state->t += 1;
  const double width =
      setup.asymptotic_limits ? (chart.k * s) * setup.sd : ((chart.k * s) * setup.sd) * std::sqrt(1.0 - state->decay);
  const double upper_limit = chart.sided == CHART_LOWER ? NOT_A_NUMBER : setup.mean + width;
  const double lower_limit = chart.sided == CHART_UPPER ? NOT_A_NUMBER : setup.mean - width;
  int32_t signal = 0;
  // The side is tested first, so z is not compared with the NaN of an absent limit. A value
  // exactly on a limit does not signal.
  if (chart.sided != CHART_LOWER && z > upper_limit) signal |= MONITOR_SIGNAL_UPPER;
  if (chart.sided != CHART_UPPER && z < lower_limit) signal |= MONITOR_SIGNAL_LOWER;
  if (point != nullptr) *point = {z, z, z, lower_limit, upper_limit, signal};
  return MONITOR_OK;
}

int32_t monitor_start(const cusum_chart& chart, const monitor_setup& setup, cusum_monitor_state* state) {
  if (state == nullptr || !chart_valid(chart) || !setup_valid(setup)) return ARL_ENGINE_BAD_ARGUMENT;
  // Both sums are kept in the data's units and get the same head start, whatever the chart's side.
  state->upper = chart.head_start * setup.sd;
  state->lower = state->upper;
  state->t = 0;
  return MONITOR_OK;
}

int32_t monitor_update(const cusum_chart& chart, const monitor_setup& setup, cusum_monitor_state* state, double x,
                       monitor_point* point) {
  if (state == nullptr || !chart_valid(chart) || !setup_valid(setup)) return ARL_ENGINE_BAD_ARGUMENT;
  if (missing(x)) return missing_point(point);
  if (!finite(x)) return ARL_ENGINE_BAD_ARGUMENT;
  const double deviation = x - setup.mean;
  const double reference = chart.k * setup.sd;
  const double limit = chart.h * setup.sd;
  // Both sums are updated and floored at 0 even on a one-sided chart; the side only decides what
  // is shown and what may signal. With mean 10, sd 2, k = 0.5 and h = 4, each x = 13 adds 3 - 1 =
  // 2 to the upper sum: the fourth brings it to 8, equal to the limit and still no signal, the
  // fifth to 10, which signals. The lower sum would be -4 after the first and is set to 0.
  double up = state->upper + deviation - reference;
  double down = state->lower - deviation - reference;
  if (up < 0.0) up = 0.0;
  if (down < 0.0) down = 0.0;
  state->upper = up;
  state->lower = down;
  state->t += 1;
  int32_t signal = 0;
  if (chart.sided != CHART_LOWER && up > limit) signal |= MONITOR_SIGNAL_UPPER;
  if (chart.sided != CHART_UPPER && down > limit) signal |= MONITOR_SIGNAL_LOWER;
  if (point != nullptr) {
    // The lower sum is reported as a positive size, to be held against the same limit as the
    // upper. On a two-sided chart the point's statistic is the upper sum alone, so readers need
    // both fields.
    const double shown_up = chart.sided == CHART_LOWER ? NOT_A_NUMBER : up;
    const double shown_down = chart.sided == CHART_UPPER ? NOT_A_NUMBER : down;
    *point = {chart.sided == CHART_LOWER ? down : up, shown_up, shown_down, NOT_A_NUMBER, limit, signal};
  }
  return MONITOR_OK;
}

int32_t monitor_start(const shewhart_chart& chart, const monitor_setup& setup, shewhart_monitor_state* state) {
  if (state == nullptr || !chart_valid(chart) || !setup_valid(setup)) return ARL_ENGINE_BAD_ARGUMENT;
  *state = shewhart_monitor_state{};
  return MONITOR_OK;
}

int32_t monitor_update(const shewhart_chart& chart, const monitor_setup& setup, shewhart_monitor_state* state, double x,
                       monitor_point* point) {
  if (state == nullptr || !chart_valid(chart) || !setup_valid(setup)) return ARL_ENGINE_BAD_ARGUMENT;
  if (missing(x)) return missing_point(point);
  if (!finite(x)) return ARL_ENGINE_BAD_ARGUMENT;
  const double c = chart.limit;
  const double u = (x - setup.mean) / setup.sd;
  // The zones are thirds of the chart's own limit: a limit of 3 puts them at 1 and 2 standard
  // deviations, a limit of 2.7 at 0.9 and 1.8.
  const double zone2 = 2.0 * c / 3.0, zone1 = c / 3.0;
  // The newest point in bit 0; rule 2 looks at three points, rule 3 at five.
  state->beyond2_up = ((state->beyond2_up << 1) | (u > zone2 ? 1u : 0u)) & 7u;
  // Each history is a shift register whose mask drops points older than the rule's window. All
  // histories and the run are kept up whether or not their rule is chosen.
  state->beyond2_down = ((state->beyond2_down << 1) | (u < -zone2 ? 1u : 0u)) & 7u;
  state->beyond1_up = ((state->beyond1_up << 1) | (u > zone1 ? 1u : 0u)) & 31u;
  state->beyond1_down = ((state->beyond1_down << 1) | (u < -zone1 ? 1u : 0u)) & 31u;
  if (u > 0.0) {
    // The run is positive above the mean and negative below it, and a change of side restarts it
    // at 1 or -1. It stops at 8 in size, all that rule 4 needs, so it cannot overflow on a long
    // series; a point exactly on the mean clears it.
    state->run = state->run > 0 ? (state->run < 8 ? state->run + 1 : 8) : 1;
  } else if (u < 0.0) {
    state->run = state->run < 0 ? (state->run > -8 ? state->run - 1 : -8) : -1;
  } else {
    state->run = 0;
  }
  state->t += 1;
  uint32_t rules = 0;
  int32_t side = 0;
  // Each rule needs the newest point on the side it reports, so up and down are not both true for
  // one rule, and rules firing together agree on the side.
  const auto fired = [&](uint32_t rule, bool up, bool down) {
    if ((chart.rules & rule) == 0 || !(up || down)) return;
    rules |= rule;
    side |= up ? MONITOR_SIGNAL_UPPER : MONITOR_SIGNAL_LOWER;
  };
  fired(SHEWHART_RULE_1, u > c, u < -c);
  // The newest point must itself be beyond the zone, so a pattern is not reported again by a later
  // point that falls back inside. Points beyond, inside, beyond leave the bits 101: two of three
  // with the newest set, which fires; one more point inside gives 010, which does not.
  fired(SHEWHART_RULE_2, (state->beyond2_up & 1u) != 0 && popcount(state->beyond2_up) >= 2,
        (state->beyond2_down & 1u) != 0 && popcount(state->beyond2_down) >= 2);
  fired(SHEWHART_RULE_3, (state->beyond1_up & 1u) != 0 && popcount(state->beyond1_up) >= 4,
        (state->beyond1_down & 1u) != 0 && popcount(state->beyond1_down) >= 4);
  fired(SHEWHART_RULE_4, state->run >= 8, state->run <= -8);
  // The side flags and the fired rules share one integer, the rules shifted up by
  // MONITOR_SIGNAL_RULE_SHIFT; 0 means that no chosen rule fired.
  const int32_t signal = rules == 0 ? 0 : side | static_cast<int32_t>(rules << MONITOR_SIGNAL_RULE_SHIFT);
  if (point != nullptr) {
    // These are the limits of rule 1 only, so a point signalled by another rule can lie between
    // them.
    const double width = c * setup.sd;
    *point = {x, x, x, setup.mean - width, setup.mean + width, signal};
  }
  return MONITOR_OK;
}

namespace {

// The series of any family: start, then each observation in turn.
template <class Chart, class State, class Write>
int32_t run_series(const Chart& chart, const monitor_setup& setup, const double* x, int64_t n, Write write) {
  State state;
  // The whole series is checked before the first write, so a refused series leaves the caller's
  // arrays untouched.
  if (!series_valid(x, n)) return ARL_ENGINE_BAD_ARGUMENT;
  const int32_t status = monitor_start(chart, setup, &state);
  if (status != MONITOR_OK) return status;
  monitor_point p;
  // The update's status can be dropped: monitor_start has accepted the chart and setup, and
  // series_valid each observation, so only MONITOR_OK or MONITOR_MISSING can come back. Both fill
  // p, and a missing observation is written out too, which keeps the outputs aligned with x.
  for (int64_t i = 0; i < n; ++i) {
    (void)monitor_update(chart, setup, &state, x[i], &p);
    write(i, p);
  }
  return MONITOR_OK;
}

template <class Chart, class State>
int32_t limits_series(const Chart& chart, const monitor_setup& setup, const double* x, int64_t n, double* statistic,
                      double* lower_limit, double* upper_limit, int32_t* signal) {
  return run_series<Chart, State>(chart, setup, x, n, [&](int64_t i, const monitor_point& p) {
    // Each output array is optional; a null one is skipped.
    if (statistic != nullptr) statistic[i] = p.statistic;
    if (lower_limit != nullptr) lower_limit[i] = p.lower_limit;
    if (upper_limit != nullptr) upper_limit[i] = p.upper_limit;
    if (signal != nullptr) signal[i] = p.signal;
  });
}

}  // namespace

int32_t monitor_series(const ewma_chart& chart, const monitor_setup& setup, const double* x, int64_t n,
                       double* statistic, double* lower_limit, double* upper_limit, int32_t* signal) {
  return limits_series<ewma_chart, ewma_monitor_state>(chart, setup, x, n, statistic, lower_limit, upper_limit, signal);
}

int32_t monitor_series(const shewhart_chart& chart, const monitor_setup& setup, const double* x, int64_t n,
                       double* statistic, double* lower_limit, double* upper_limit, int32_t* signal) {
  return limits_series<shewhart_chart, shewhart_monitor_state>(chart, setup, x, n, statistic, lower_limit, upper_limit,
                                                               signal);
}

// Hands out the two sums in place of one statistic with limits, since the limit is the constant h
// sd for both. The sum of an unwatched side is written as NaN.
int32_t monitor_series(const cusum_chart& chart, const monitor_setup& setup, const double* x, int64_t n, double* upper,
                       double* lower, int32_t* signal) {
  return run_series<cusum_chart, cusum_monitor_state>(chart, setup, x, n, [&](int64_t i, const monitor_point& p) {
    if (upper != nullptr) upper[i] = p.upper;
    if (lower != nullptr) lower[i] = p.lower;
    if (signal != nullptr) signal[i] = p.signal;
  });
}

// Returns a zero-based index, or -1 when nothing signalled or the array is null.
int64_t first_signal(const int32_t* signal, int64_t n) {
  for (int64_t i = 0; signal != nullptr && i < n; ++i) {
    if (signal[i] != 0) return i;
  }
  return -1;
}

// The mean of a normal sample's standard deviation over sigma, for a sample of d, that is d - 1
// degrees of freedom: sqrt(2/(d - 1)) Gamma(d/2)/Gamma((d - 1)/2).
double c4_constant(int64_t d) {
  if (d < 2) return NOT_A_NUMBER;
  // Large d uses the expansion in y = 2/(d - 1), at most 0.02 here, so the cost does not grow with
  // d; d = 101 gives about 1 - 0.02/8 = 0.9975.
  if (d > 100) {
    const double x = static_cast<double>(d - 1) / 2.0;
    const double y = 1.0 / x;
    // 1 - y/8 + y^2/128 + 5y^3/1024 - 21y^4/32768 - 399y^5/262144 + 869y^6/4194304, by Horner.
    double p = 869.0 / 4194304.0;
    p = p * y - 399.0 / 262144.0;
    p = p * y - 21.0 / 32768.0;
    p = p * y + 5.0 / 1024.0;
    p = p * y + 1.0 / 128.0;
    p = p * y - 1.0 / 8.0;
    return 1.0 + p * y;
  }
  // a(d) = Gamma(d/2)/Gamma((d - 1)/2): a(2) = 1/sqrt(pi), a(3) = sqrt(pi)/2,
  // a(j + 2) = a(j) j/(j - 1).
  int64_t j = d % 2 == 0 ? 2 : 3;
  double a = j == 2 ? INV_SQRT_PI : HALF_SQRT_PI;
  // Takes steps of two from the seed of the same parity, at most 49 of them. For d = 5 the single
  // step gives 0.8862 * 3/2 = 1.3293, and sqrt(2/4) times that is 0.9400.
  for (; j < d; j += 2) a = a * static_cast<double>(j) / static_cast<double>(j - 1);
  return std::sqrt(2.0 / static_cast<double>(d - 1)) * a;
}

// Estimates sigma from the mean moving range of neighbours, so a slow drift of the level inflates
// it little. For 1, 3, 2 the ranges 2 and 1 average 1.5, and sd = 1.5/1.1284 = 1.329. A missing
// value is refused here, not skipped, and *e is then left as it was.
int32_t estimate_individuals(const double* x, int64_t n, phase1_estimate* e) {
  if (e == nullptr || x == nullptr || n < 2) return ARL_ENGINE_BAD_ARGUMENT;
  double sum = 0.0, ranges = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    if (!finite(x[i])) return ARL_ENGINE_BAD_ARGUMENT;
    sum += x[i];
    if (i > 0) ranges += std::fabs(x[i] - x[i - 1]);
  }
  const double m = static_cast<double>(n - 1);
  const double sd = ranges / m / D2_OF_TWO;
  e->mean = sum / static_cast<double>(n);
  e->observations = n;
  // Mean and count are stored before this test because no_spread keeps them. A constant series
  // ends here.
  if (!(sd > 0.0)) return no_spread(e);
  // Var(MR-bar) = ((N - 1) V + 2 (N - 2) C)/(N - 1)^2 sigma^2, over d2^2.
  const double variance =
      (m * MR_VARIANCE + 2.0 * static_cast<double>(n - 2) * MR_COVARIANCE) / (m * m) / (D2_OF_TWO * D2_OF_TWO);
  e->sd = sd;
  e->mean_se = sd / std::sqrt(static_cast<double>(n));
  e->sd_se = sd * std::sqrt(variance);
  return MONITOR_OK;
}

// x holds the groups one after another, size values each. Deviations are taken from each group's
// own mean, so shifts between groups do not enter sd. The groups (1, 3) and (6, 8) give squares 2
// + 2 = 4 on 2 degrees of freedom, pooled 1.414, and sd = 1.414/0.8862 = 1.596 about a mean of
// 4.5.
int32_t estimate_subgroups(const double* x, int64_t groups, int32_t size, phase1_estimate* e) {
  if (e == nullptr || x == nullptr || groups < 1 || size < 2) return ARL_ENGINE_BAD_ARGUMENT;
  const int64_t count = groups * size;
  double total = 0.0, squares = 0.0;
  for (int64_t g = 0; g < groups; ++g) {
    const double* row = x + g * size;
    double sum = 0.0;
    for (int32_t j = 0; j < size; ++j) {
      if (!finite(row[j])) return ARL_ENGINE_BAD_ARGUMENT;
      sum += row[j];
    }
    const double mean = sum / static_cast<double>(size);
    for (int32_t j = 0; j < size; ++j) {
      const double d = row[j] - mean;
      squares += d * d;
    }
    total += sum;
  }
  const int64_t freedom = groups * (size - 1);
  const double pooled = std::sqrt(squares / static_cast<double>(freedom));
  // c4_constant takes a sample size, one more than its degrees of freedom. With size at least 2
  // the argument is at least 2, so the result is a number.
  const double c4 = c4_constant(freedom + 1);
  const double sd = pooled / c4;
  e->mean = total / static_cast<double>(count);
  e->observations = count;
  if (!(sd > 0.0)) return no_spread(e);
  e->sd = sd;
  e->mean_se = sd / std::sqrt(static_cast<double>(count));
  // The pooled deviation has standard deviation sigma sqrt(1 - c4^2); dividing by c4 to remove the
  // bias scales that error as well.
  e->sd_se = sd * (std::sqrt(1.0 - c4 * c4) / c4);
  return MONITOR_OK;
}

}  // namespace zbk
