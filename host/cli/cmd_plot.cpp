// zobekrun plot: the run-length profile as a picture (svg_plot.h), written
// as SVG, PNG or PDF by the name's suffix (plot_render.h).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "host/cli/output_check.h"
#include "host/cli/plot_render.h"
#include "host/cli/profile.h"
#include "host/cli/sampling_options.h"
#include "host/cli/svg_plot.h"

namespace zbk::cli {

namespace {

// The opening text ends with the heading "options:", so the shared help blocks must follow it
// directly and in this order, with the exit statuses last.
void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun plot [profile options] [--title TEXT] [--width W --height H] -o FILE\n"
      "\n"
      "The run-length profile of `zobekrun profile` as a picture: the average run\n"
      "length on a logarithmic axis against the shift, one curve per design, each\n"
      "in a colour, dash pattern and marker of its own (the curves stay apart in\n"
      "black and white; the palette is safe for colour-blind readers), with a\n"
      "legend naming each design's lambda and k. When the designs share an\n"
      "in-control run length (--arl0, or equal values at shift 0) a line marks\n"
      "it. A value that could not be had leaves a gap in its curve. Charts\n"
      "compared (--chart ... --chart ...) have the family, parameters, shape and\n"
      "in-control run length of each in the legend.\n"
      "\n"
      "  zobekrun plot --arl0 370 --lambda 0.05,0.1,0.2 -o profile.png\n"
      "\n"
      "The values come from the accurate engine unless --rule 24 asks for the\n"
      "module's 24-node rule (fast, off by up to about 10 % for small lambda).\n"
      "\n"
      "options:\n",
      out);
  std::fputs(PICTURE_OUTPUT_HELP, out);
  std::fputs(PICTURE_OPTIONS_HELP, out);
  std::fputs(SAMPLING_OPTION_HELP, out);
  std::fputs(PROFILE_OPTIONS_HELP, out);
  std::fputs(CHART_COMPARISON_HELP, out);
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  if (!picture_renderer_built()) std::fputs("\nThis build writes SVG only (no PNG or PDF renderer).\n", out);
  std::fputs("\nexit status: 0 every value computed, 1 some value or design could not be had, 2 a usage error\n", out);
}

// Where the values come from, in words that hold on any machine (no path):
// "24-node rule (EWMAARL)", "accurate engine, accuracy 1e-10".
std::string source_words(const profile_options& o) {
  if (o.rule == arl_rule::RULE_24) return "24-node rule (EWMAARL)";
  char text[64];
  // Three significant digits are enough for a subtitle: an eps of 1e-10 prints as "1e-10". The
  // fixed words take 26 characters, which leaves ample room in the 64 bytes for any double in this
  // format.
  std::snprintf(text, sizeof text, "accurate engine, accuracy %.3g", o.eps);
  return text;
}

}  // namespace

// Option checks come before the session is opened, so a mistyped command ends with 2 before any
// value is computed. After that, 1 means a failed write or an incomplete grid, and a nonzero
// status from the computation is passed on unchanged.
int cmd_plot(int argc, char** argv) {
  profile_options o;
  picture_options picture;
  // The entries are tied to picture, whose title, width and height are read further down, so
  // picture has to be declared first and outlive the parsing.
  const std::vector<cli_option> extra = picture_option_entries(picture, false);
  if (!parse_profile_options("plot", argc, argv, o, true, extra)) return 2;
  // Help is answered before the test for -o, so that --help works on its own.
  if (o.help) {
    usage(stdout);
    return 0;
  }
  if (o.output == nullptr) {
    std::fputs("zobekrun plot: -o FILE is needed: FILE.svg, FILE.png or FILE.pdf (see zobekrun plot --help)\n", stderr);
    return 2;
  }
  if (o.format != output_format::TEXT) {
    std::fputs(
        "zobekrun plot: --format is for the values; plot draws the picture that -o names (zobekrun profile "
        "--format csv or json gives the same values as records)\n",
        stderr);
    return 2;
  }
  picture.output = o.output;
  picture_type type = picture_type::SVG;
  // The suffix is judged before the values are computed, so an unusable name does not cost a whole
  // run.
  if (!picture_type_of("plot", picture.output, &type)) return 2;
  if (o.shifts.empty()) o.shifts = default_shifts();
  ewmaarl_session session;
  profile_grid grid;
  const int status = run_profile_command("plot", o, session, grid);
  if (status != 0) return status;
  // One EWMA chart's shape stands in the subtitle; a comparison's legend
  // gives each chart's.
  const std::string chart = grid.ewma_only ? chart_words(o.charts.front()) : "";
  const std::string source = source_words(o);
  const std::string subtitle = chart.empty() ? source : chart + "; " + source;
  const plot_figure figure =
      profile_figure(grid, picture.title, subtitle, shared_in_control(grid, o.arl0), picture.width, picture.height);
  plot_frame frame;
  std::string why;
  // Called for its verdict: svg_picture takes the figure, not the frame. A figure that cannot be
  // laid out ends here with the reason in why, before anything is written.
  if (!plot_layout(figure, &frame, why)) {
    std::fprintf(stderr, "zobekrun plot: %s\n", why.c_str());
    return 2;
  }
  // The picture is written even when some cells failed, since those are only gaps in a curve. A
  // failed write returns at once, without the cell report.
  if (write_picture("plot", picture, type, svg_picture(figure)) != 0) return 1;
  report_failed_cells("plot", grid);
  // Gaps still count in the exit status: a picture that was written but lacks one value gives 1.
  const int result = grid.complete() ? 0 : 1;
  return std::strcmp(picture.output, "-") == 0 ? finish_output("zobekrun plot", result) : result;
}

}  // namespace zbk::cli
