// `zobekrun rl-dist -o FILE`: the run-length distribution as a picture,
// P(RL <= n) against n (svg_plot.h rl_dist_figure), written as SVG, PNG or
// PDF by the name's suffix (plot_render.h).
#pragma once

#include <cstdint>

#include "charts/run_length.h"
#include "host/cli/any_chart.h"
#include "host/cli/plot_render.h"

namespace zbk::cli {

// The usage lines of rl-dist's picture options.
extern const char* const RL_DIST_PICTURE_HELP;

// Whether the picture options go together with the rest of the command
// line (`quantiles`: --quantile was given) and -o names a picture this
// build writes; its type into *type. False after saying why on standard
// error (a usage error).
bool rl_dist_picture_allowed(const picture_options& p, bool quantiles, picture_type* type);

// Draws the distribution below[n - 1] = P(RL <= n), n = 1 .. upto, of chart
// `c` at shift `delta` as the engine gave it (`r`: its mean and accuracy)
// and writes it. Returns 0, or 1 after saying why on standard error.
int write_rl_dist_picture(const picture_options& p, picture_type type, const any_chart& c, double delta,
                          const rl_distribution_result& r, const double* below, int64_t upto);

}  // namespace zbk::cli
