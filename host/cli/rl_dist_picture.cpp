/*
 * Checks rl-dist's picture options, then draws the distribution. rl_dist_picture_allowed() comes
 * first and finds the picture type, which the caller passes on to write_rl_dist_picture(); that
 * one composes the title and subtitle, builds the figure and writes it as a picture.
 */
#include "host/cli/rl_dist_picture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/cli/output_check.h"
#include "host/cli/svg_plot.h"

namespace zbk::cli {

const char* const RL_DIST_PICTURE_HELP =
    "  -o FILE         the distribution as a picture in place of the lines:\n"
    "                  P(RL <= n), the chance that the chart has signalled by\n"
    "                  sample n, against n = 1 .. N (--upto), with a line at the\n"
    "                  ARL; FILE.svg, FILE.png (pixels) or FILE.pdf (points) by\n"
    "                  its suffix, - SVG on standard output\n";

bool rl_dist_picture_allowed(const picture_options& p, bool quantiles, picture_type* type) {
  if (p.output == nullptr) {
    // Without -o this succeeds but leaves *type unset, so the caller must look at p.output before
    // it draws.
    if (!p.shaped) return true;
    std::fputs("zobekrun rl-dist: --title, --width and --height shape the picture of -o FILE\n", stderr);
    return false;
  }
  if (quantiles) {
    std::fputs("zobekrun rl-dist: -o draws the distribution (--upto N): it does not go with --quantile\n", stderr);
    return false;
  }
  return picture_type_of("rl-dist", p.output, type);
}

int write_rl_dist_picture(const picture_options& p, picture_type type, const any_chart& c, double delta,
                          const rl_distribution_result& r, const double* below, int64_t upto) {
  // "EWMA two-sided, zero state; δ = 1, λ = 0.1, k = 2.8; probabilities
  // accurate to 1.0e-11".
  std::string subtitle =
      std::string(family_title(c.family)) + " " + shape_words(c) + "; δ = " + significant_text(delta, 6);
  const family_traits& t = traits_of(c.family);
  // Names and count come from the family's traits, so the subtitle follows whatever parameters the
  // chart's family has.
  for (size_t i = 0; i < t.parameter_count; ++i) {
    subtitle += std::string(", ") + t.parameters[i].symbol + " = " + significant_text(parameter_value(c, i), 6);
  }
  // The longest text, with a three-digit exponent and the closed-form note, is about 50
  // characters, so 64 hold it. A node count of 0 marks the closed form.
  char accuracy[64];
  std::snprintf(accuracy, sizeof accuracy, "; probabilities accurate to %.1e%s", r.error,
                r.nodes == 0 ? " (closed form)" : "");
  subtitle += accuracy;
  const std::string title = p.title != nullptr
                                ? std::string(p.title)
                                : std::string("Run-length distribution, ") + family_title(c.family) + " chart";
  const plot_figure figure = rl_dist_figure(title.c_str(), subtitle, below, upto, r.mean, p.width, p.height);
  if (write_picture("rl-dist", p, type, svg_picture(figure)) != 0) return 1;
  // Only a picture sent to standard output goes through finish_output(), whose result is then
  // returned; for a named file write_picture() has already decided.
  return std::strcmp(p.output, "-") == 0 ? finish_output("zobekrun rl-dist", 0) : 0;
}

}  // namespace zbk::cli
