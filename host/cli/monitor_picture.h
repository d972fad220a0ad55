// `zobekrun monitor -o FILE`: the control chart as a picture (svg_plot.h),
// written as SVG, PNG or PDF by the name's suffix (plot_render.h).
//
// The figure: the chart's statistic against the point number, its points
// joined (a CUSUM chart S+ above the centre and -S- below it), the centre
// line, the control limits as steps (time-varying ones grow step by step to
// their asymptote), every signal marked, and a vertical line between the
// Phase I points and the monitored ones. A long series is thinned for the
// drawing, not in the data: beyond MONITOR_DRAWN_BUCKETS points the
// statistic is drawn by the least and the largest value of each of that
// many consecutive runs of points (so every excursion stays on the
// picture), the limits by their value at the start and end of each run, and
// at most one signal marker per run (the first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/svg_plot.h"

namespace zbk::cli {

inline constexpr size_t MONITOR_DRAWN_BUCKETS = 1000;

struct monitor_picture_data {
  std::string title, subtitle;
  std::string x_label, y_label;
  bool cusum = false;
  std::vector<double> x;            // each point's number
  std::vector<double> statistic;    // EWMA Z, Shewhart x; CUSUM S+ (NaN where the chart has no upper side)
  std::vector<double> lower;        // CUSUM S- (NaN where none)
  std::vector<double> lower_limit;  // EWMA, Shewhart: NaN where none
  std::vector<double> upper_limit;  // CUSUM: h sigma
  std::vector<int32_t> signal;
  double centre = 0.0;
  size_t phase1 = 0;           // points of Phase I (0: none)
  std::string unit = "point";  // what a point is, for the Phase I line's label
};

plot_figure monitor_figure(const monitor_picture_data& d, int width, int height);

}  // namespace zbk::cli
