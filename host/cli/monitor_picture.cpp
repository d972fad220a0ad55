/*
 * Turns the points of a control chart into a figure of three series: statistic, signals and
 * limits. The points are first split into consecutive runs, and the three series share those runs,
 * so they stay aligned when a long chart is thinned. A NaN in the input stands for a value that is
 * not there; a NaN in the output marks a break.
 */
#include "host/cli/monitor_picture.h"

#include <cmath>
#include <limits>

#include "charts/monitor.h"
#include "host/cli/number_text.h"

namespace zbk::cli {

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

// The runs of points drawn as one: [from, to) each.
struct run {
  size_t from, to;
};

std::vector<run> runs_of(size_t n) {
  std::vector<run> runs;
  // Rounding up keeps the number of runs within the limit: 2500 points give 3499 / 1000 = 3 a run,
  // so 834 runs, the last with one point.
  const size_t per = n <= MONITOR_DRAWN_BUCKETS ? 1 : (n + MONITOR_DRAWN_BUCKETS - 1) / MONITOR_DRAWN_BUCKETS;
  for (size_t i = 0; i < n; i += per) runs.push_back({i, i + per < n ? i + per : n});
  return runs;
}

void add_point(plot_series& s, double x, double y) {
  s.x.push_back(x);
  s.y.push_back(y);
}

void add_break(plot_series& s) { add_point(s, 0.0, NONE); }

// A curve through y (its sign turned with `negate`): every point, or the
// least and the largest of each run in their order.
void add_curve(plot_series& s, const std::vector<double>& x, const std::vector<double>& y, bool negate,
               const std::vector<run>& runs) {
  for (const run& r : runs) {
    size_t lo = r.from, hi = r.from;
    for (size_t i = r.from; i < r.to; ++i) {
      if (!std::isfinite(y[i])) continue;
      // Comparisons with NaN are false, so a run that starts at a missing value needs the first
      // test to move off it. lo is still non-finite after the loop when the whole run is.
      if (!std::isfinite(y[lo]) || y[i] < y[lo]) lo = i;
      if (!std::isfinite(y[hi]) || y[i] > y[hi]) hi = i;
    }
    const double sign = negate ? -1.0 : 1.0;
    if (!std::isfinite(y[lo])) {
      add_break(s);
      continue;
    }
    if (r.to - r.from == 1 || lo == hi) {
      add_point(s, x[lo], sign * y[lo]);
    } else {
      // Index order keeps x ascending: values 5, 9, 2 give hi = 1 and lo = 2, so 9 goes in before
      // 2.
      const size_t first = lo < hi ? lo : hi, second = lo < hi ? hi : lo;
      add_point(s, x[first], sign * y[first]);
      add_point(s, x[second], sign * y[second]);
    }
  }
  add_break(s);
}

// A limit as steps: each point's value from half a point before it to half
// a point after (each run's first and last value when thinned).
void add_steps(plot_series& s, const std::vector<double>& x, const std::vector<double>& limit, bool negate,
               const std::vector<run>& runs) {
  const double sign = negate ? -1.0 : 1.0;
  bool any = false;
  for (const run& r : runs) {
    const double a = limit[r.from], b = limit[r.to - 1];
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    any = true;
    // With one point a run, a limit of 2.5 at x = 3 runs from (2.5, 2.5) to (3.5, 2.5). A next
    // point at x = 4 starts at 3.5 too, so the riser is vertical.
    add_point(s, x[r.from] - 0.5, sign * a);
    add_point(s, x[r.to - 1] + 0.5, sign * b);
  }
  if (any) add_break(s);
}

}  // namespace

plot_figure monitor_figure(const monitor_picture_data& d, int width, int height) {
  plot_figure f;
  f.width = width;
  f.height = height;
  f.title = d.title;
  f.subtitle = d.subtitle;
  const size_t n = d.x.size();
  const double last = n > 0 ? d.x.back() : 1.0;
  f.x = {d.x_label, false, true, 0.0, last + 0.5};
  f.y = {d.y_label, false, false, 0.0, 1.0};
  const std::vector<run> runs = runs_of(n);

  plot_series stat;
  stat.label = d.cusum ? "S⁺ and −S⁻" : "statistic";
  add_curve(stat, d.x, d.statistic, false, runs);
  if (d.cusum) add_curve(stat, d.x, d.lower, true, runs);
  // A marker at every point of a short series.
  stat.marker_stride = n <= 200 ? 1 : 0;

  plot_series signals;
  signals.label = "signal";
  for (const run& r : runs) {
    for (size_t i = r.from; i < r.to; ++i) {
      if (d.signal[i] == 0) continue;
      const bool upper = (d.signal[i] & MONITOR_SIGNAL_UPPER) != 0;
      // A CUSUM signal without the upper bit sits on the lower curve, which is drawn negated; with
      // both bits set the upper side wins.
      const double y = d.cusum && !upper ? -d.lower[i] : d.statistic[i];
      add_point(signals, d.x[i], y);
      add_break(signals);
      break;
    }
  }
  if (signals.x.empty()) {
    signals.label = "signal (none)";
    add_break(signals);
  }

  plot_series limits;
  limits.label = "control limits";
  limits.marker_stride = 0;
  if (d.cusum) {
    // Both CUSUM limits come from upper_limit, the lower one mirrored by `negate`. A side without
    // a statistic gets NaN, so no limit is drawn for it.
    std::vector<double> upper = d.upper_limit, lower = d.upper_limit;
    for (size_t i = 0; i < n; ++i) {
      if (!std::isfinite(d.statistic[i])) upper[i] = NONE;
      if (!std::isfinite(d.lower[i])) lower[i] = NONE;
    }
    add_steps(limits, d.x, upper, false, runs);
    add_steps(limits, d.x, lower, true, runs);
  } else {
    add_steps(limits, d.x, d.upper_limit, false, runs);
    add_steps(limits, d.x, d.lower_limit, false, runs);
  }

  f.series.push_back(std::move(stat));
  f.series.push_back(std::move(signals));
  f.series.push_back(std::move(limits));
  f.y_reference = {d.centre, "centre " + significant_text(d.centre, 6)};
  // The strict bounds keep both indices valid. With points numbered from 1 and phase1 = 20 the
  // line stands at 20.5 and its label names point 21.
  if (d.phase1 > 0 && d.phase1 < n) {
    f.x_reference = {(d.x[d.phase1 - 1] + d.x[d.phase1]) / 2.0,
                     "monitoring from " + d.unit + " " + significant_text(d.x[d.phase1], 10)};
  }
  return f;
}

}  // namespace zbk::cli
