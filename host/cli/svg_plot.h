// The run-length profile as an SVG picture.
//
// The picture is SVG_WIDTH x SVG_HEIGHT pixels (its user units). The plot
// area spans x from SVG_PLOT_LEFT to SVG_PLOT_RIGHT and y from SVG_PLOT_TOP
// down to SVG_PLOT_BOTTOM; the legend stands to its right. The shift axis is
// linear from the least to the largest shift (the largest plus 1 when they
// are equal); the run-length axis is logarithmic, from the largest tick of
// the sequence 1, 2, 5, 10, 20, 50, ... not above the least value shown to the
// smallest tick not below the largest (the next tick up when the two are the
// same). A point (delta, arl) lies at
//   x = LEFT + (delta - lo_shift) / (hi_shift - lo_shift) * (RIGHT - LEFT)
//   y = BOTTOM - (log arl - log lo_arl) / (log hi_arl - log lo_arl) * (BOTTOM - TOP).
// Each design is a polyline with a dot at each value, in the colour
// SVG_COLOURS[i mod SVG_COLOUR_COUNT]; a value that could not be had breaks
// the line. The legend names each design as "λ = L, k = K". A comparison of
// charts (profile_grid::ewma_only false) draws each chart's curve also in
// its own dash pattern, SVG_DASHES[i mod SVG_DASH_COUNT] (the first solid),
// and its legend names the family and parameters, with the shape and the
// in-control run length on a second line.
#pragma once

#include <cstdio>

#include "host/cli/profile.h"

namespace zbk::cli {

inline constexpr int SVG_WIDTH = 800;
inline constexpr int SVG_HEIGHT = 500;
inline constexpr int SVG_PLOT_LEFT = 80;
inline constexpr int SVG_PLOT_RIGHT = 580;
inline constexpr int SVG_PLOT_TOP = 50;
inline constexpr int SVG_PLOT_BOTTOM = 430;
inline constexpr int SVG_COLOUR_COUNT = 8;
inline constexpr const char* SVG_COLOURS[SVG_COLOUR_COUNT] = {"#1f5fbf", "#d02020", "#20a040", "#e08000",
                                                              "#8040c0", "#00a0b0", "#c040a0", "#806020"};

inline constexpr int SVG_DASH_COUNT = 5;
inline constexpr const char* SVG_DASHES[SVG_DASH_COUNT] = {"", "8 4", "2 3", "10 3 2 3", "4 4"};

// The largest tick of 1, 2, 5, 10, ... not above x (x >= 1), and the
// smallest not below it.
double tick_at_or_below(double x);
double tick_at_or_above(double x);

// Writes the picture of `g`; `subtitle` says where the values come from.
void write_profile_svg(FILE* out, const profile_grid& g, const char* subtitle);

}  // namespace zbk::cli
