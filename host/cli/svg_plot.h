// The pictures of the tool as SVG: a figure of curves on a linear or
// logarithmic axis, and the two figures drawn with it, the run-length
// profile (`plot`) and the run-length distribution (`rl-dist -o`).
//
// A picture is width x height pixels (its user units). The plot area spans
// x from PLOT_LEFT to the legend's left edge less 20 (width - 20 - 200 per
// legend column; width - 30 without a legend) and y from PLOT_TOP down to
// height - PLOT_BOTTOM_MARGIN; at the default 800 x 500 with one legend
// column, x 80..580 and y 50..430. The legend stands to the right of the
// plot area, in as many columns of 200 pixels as its entries need; a figure
// whose legend leaves the plot area less than PLOT_MIN_AREA_WIDTH pixels is
// refused (plot_layout).
//
// A linear axis spans the data (the least to the largest value, the largest
// plus 1 when they are equal) unless the figure fixes it. The logarithmic
// axis spans from the largest tick of the sequence 1, 2, 5, 10, 20, 50, ...
// not above the least value shown (and not below 1) to the smallest tick not
// below the largest (the next tick up when the two are the same); a
// reference line is among the values shown. A point (x, y) lies at
//   px = LEFT + (x - x_lo) / (x_hi - x_lo) * (RIGHT - LEFT)
//   py = BOTTOM - (log y - log y_lo) / (log y_hi - log y_lo) * (BOTTOM - TOP)
// (y itself in place of log y on a linear axis).
//
// Series i is drawn in its style plot_style_of(i): the colour
// PLOT_COLOURS[i mod 9] (the Okabe-Ito palette, safe for the common colour
// blindnesses, and a grey), the dash pattern PLOT_DASHES[i mod 5] and the
// marker PLOT_MARKERS[i mod 7]. As 5 and 7 are coprime, the first 35 series
// differ in dash and marker alone, so they stay apart printed in grey; the
// legend shows each series' line, dash and marker. A value that is NaN
// breaks its line.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/cli/profile.h"

namespace zbk::cli {

inline constexpr int PLOT_LEFT = 80;
inline constexpr int PLOT_TOP = 50;
inline constexpr int PLOT_BOTTOM_MARGIN = 70;
// The narrowest legend column; a column is as wide as its longest words
// (estimated: sans-serif glyphs average well under 0.6 of the font size).
inline constexpr int PLOT_LEGEND_COLUMN = 120;
inline constexpr int PLOT_MIN_AREA_WIDTH = 180;

inline constexpr int PLOT_COLOUR_COUNT = 9;
inline constexpr const char* PLOT_COLOURS[PLOT_COLOUR_COUNT] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00",
                                                                "#56b4e9", "#000000", "#7f7f7f", "#f0e442"};
inline constexpr int PLOT_DASH_COUNT = 5;
inline constexpr const char* PLOT_DASHES[PLOT_DASH_COUNT] = {"", "9 4", "2 3", "12 3 2 3", "5 5"};
inline constexpr int PLOT_MARKER_COUNT = 7;
// Each marker a filled outline about 8 pixels across, centred on (0, 0).
inline constexpr const char* PLOT_MARKERS[PLOT_MARKER_COUNT] = {
    "M3.6,0A3.6,3.6 0 1 1 -3.6,0A3.6,3.6 0 1 1 3.6,0Z",              // circle
    "M-3.2,-3.2H3.2V3.2H-3.2Z",                                      // square
    "M0,-4.2L3.9,2.9H-3.9Z",                                         // triangle up
    "M0,-4.4L4.4,0L0,4.4L-4.4,0Z",                                   // diamond
    "M0,4.2L3.9,-2.9H-3.9Z",                                         // triangle down
    "M-1.2,-4.2H1.2V-1.2H4.2V1.2H1.2V4.2H-1.2V1.2H-4.2V-1.2H-1.2Z",  // plus
    "M-3.8,-2.2L-2.2,-3.8L0,-1.6L2.2,-3.8L3.8,-2.2L1.6,0L3.8,2.2L2.2,3.8L0,1.6L-2.2,3.8L-3.8,2.2L-1.6,0Z",  // cross
};

struct plot_style {
  const char* colour;
  const char* dash;  // "" solid
  int marker;        // index into PLOT_MARKERS
};
plot_style plot_style_of(size_t series);

struct plot_series {
  std::string label;                 // the legend's first line
  std::vector<std::string> details;  // the legend's further lines, smaller
  std::vector<double> x, y;          // y NaN: no value (a break in the line)
  size_t marker_stride = 1;          // a marker at every this many points
};

struct plot_axis {
  std::string label;
  bool log = false;
  bool fixed = false;  // lo and hi as given, not from the data
  double lo = 0.0, hi = 1.0;
};

// A straight line across the plot area at a value of one axis, with its
// label (NaN: none).
struct plot_reference {
  double at = std::numeric_limits<double>::quiet_NaN();
  std::string label;
  bool given() const { return !std::isnan(at); }
};

struct plot_figure {
  int width = 800, height = 500;
  std::string title, subtitle;
  plot_axis x, y;
  std::vector<plot_series> series;
  bool legend = true;
  bool detailed_legend = false;  // room for two further lines in each entry
  plot_reference y_reference;
  plot_reference x_reference;
};

struct plot_frame {
  double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
  int legend_columns = 0;
  int legend_rows = 0;          // entries in a column
  double legend_column = 0.0;  // the width of a legend column in pixels
};

// The plot area and the legend's columns of `f`; false with the reason in
// `why` when the legend leaves the plot too little room.
bool plot_layout(const plot_figure& f, plot_frame* frame, std::string& why);

// The picture of `f` (plot_layout must accept it).
std::string svg_picture(const plot_figure& f);

// The largest tick of 1, 2, 5, 10, ... not above x (x >= 1), and the
// smallest not below it.
double tick_at_or_below(double x);
double tick_at_or_above(double x);

// An axis label: plain digits below 10^4 ("1", "20", "5000"), above as
// powers of ten ("10⁴", "2×10⁵", "2.5×10⁶").
std::string axis_number_text(double v);

// The in-control run length the profile's designs share: `given` (--arl0)
// when positive, otherwise each design's ARL at shift 0 (its in-control
// value, or its cell at shift 0) when all designs have one and they agree
// to within 0.1 %; NaN when they do not.
double shared_in_control(const profile_grid& g, double given);

// The picture of the run-length profile `g`: `title` (null: "Average run
// length of EWMA charts", the families named), `subtitle` where the values
// come from, a reference line at `arl0` (NaN: none).
plot_figure profile_figure(const profile_grid& g, const char* title, const std::string& subtitle, double arl0,
                           int width, int height);

// The picture of a run-length distribution: P(RL <= n) against n = 1 ..
// upto (below[n - 1]) on linear axes, n from 0 and the probability from 0
// to 1, with a vertical line at the ARL `arl` when it falls in the range.
// `title` null: "Run-length distribution".
plot_figure rl_dist_figure(const char* title, const std::string& subtitle, const double* below, int64_t upto,
                           double arl, int width, int height);

}  // namespace zbk::cli
