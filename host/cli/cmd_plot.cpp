// zobekrun plot: the run-length profile as an SVG picture (svg_plot.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "host/cli/number_text.h"
#include "host/cli/output_check.h"
#include "host/cli/profile.h"
#include "host/cli/svg_plot.h"
#include "host/system_io.h"

namespace zbk::cli {

namespace {

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun plot [profile options] -o FILE.svg\n"
      "\n"
      "The run-length profile of `zobekrun profile` as an SVG picture: the average\n"
      "run length on a logarithmic axis against the shift, one curve per design,\n"
      "with a legend naming each design's lambda and k. A value that could not be\n"
      "had leaves a gap in its curve. Charts compared (--chart ... --chart ...)\n"
      "differ in colour and in dash pattern, and the legend gives each chart's\n"
      "family, parameters, shape and in-control run length.\n"
      "\n"
      "options:\n"
      "  -o FILE         the picture to write (- for standard output)\n",
      out);
  std::fputs(PROFILE_OPTIONS_HELP, out);
  std::fputs(CHART_COMPARISON_HELP, out);
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs("\nexit status: 0 every value computed, 1 some value or design could not be had, 2 a usage error\n", out);
}

}  // namespace

int cmd_plot(int argc, char** argv) {
  profile_options o;
  if (!parse_profile_options("plot", argc, argv, o, true)) return 2;
  if (o.help) {
    usage(stdout);
    return 0;
  }
  if (o.output == nullptr) {
    std::fputs("zobekrun plot: -o FILE.svg is needed (see zobekrun plot --help)\n", stderr);
    return 2;
  }
  if (o.shifts.empty()) o.shifts = default_shifts();
  ewmaarl_session session;
  profile_grid grid;
  const int status = run_profile_command("plot", o, session, grid);
  if (status != 0) return status;
  // One EWMA chart's shape stands in the subtitle; a comparison's legend
  // gives each chart's.
  const std::string chart = grid.ewma_only ? chart_words(o.charts.front()) : "";
  const std::string rule = rule_words(o, &session, true);
  const std::string subtitle = chart.empty() ? rule : chart + "; " + rule;
  if (std::strcmp(o.output, "-") == 0) {
    write_profile_svg(stdout, grid, subtitle.c_str());
    report_failed_cells("plot", grid);
    return finish_output("zobekrun plot", grid.complete() ? 0 : 1);
  }
  const std::string name = escaped_text(o.output);
  FILE* out = host::open_file(o.output, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zobekrun plot: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
    return 1;
  }
  write_profile_svg(out, grid, subtitle.c_str());
  // The first error tells why: a write of the picture, its flush, or the close.
  int why = std::ferror(out) != 0 ? errno : 0;
  errno = 0;
  if (std::fflush(out) != 0 && why == 0) why = errno != 0 ? errno : EIO;
  const bool failed = why != 0 || std::ferror(out) != 0;
  errno = 0;
  if (std::fclose(out) != 0 && why == 0) why = errno != 0 ? errno : EIO;
  if (failed || why != 0) {
    std::fprintf(stderr, "zobekrun plot: cannot write %s: %s\n", name.c_str(), std::strerror(why != 0 ? why : EIO));
    return 1;
  }
  report_failed_cells("plot", grid);
  return finish_output("zobekrun plot", grid.complete() ? 0 : 1);
}

}  // namespace zbk::cli
