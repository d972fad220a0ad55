// zobekrun profile: run length against shift for several designs side by
// side, each value with its accuracy, as text, CSV or JSON.
#include <cstdio>
#include <string>

#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "host/cli/output_check.h"
#include "host/cli/profile.h"

namespace zbk::cli {

namespace {

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun profile [--design L:K ...] [--arl0 A --lambda L[,L...]]\n"
      "                        [--shifts 0:3:0.25] [--format text|csv|json] [--rule 24]\n"
      "                        [--accuracy EPS] [--na TEXT] [--exact] [--module PATH] [L:K ...]\n"
      "       zobekrun profile --arl0 A --chart ewma --lambda L --chart cusum --reference K\n"
      "                        --chart shewhart --rules R [--shifts S] [...]\n"
      "\n"
      "The average run length of two-sided EWMA charts (weight L, limits K\n"
      "asymptotic standard deviations wide) against the shift of the mean, for\n"
      "several designs side by side, each value with its accuracy: the engine's\n"
      "error estimate, or under --rule 24 the measured relative deviation of\n"
      "EWMAARL's 24-node value from the accurate one.\n"
      "\n"
      "CSV: one row per value, lambda,k,delta,arl,rel_err,n (n: the nodes of the\n"
      "rule), a missing value as the --na text (empty by default). JSON:\n"
      "[{\"lambda\":..,\"k\":..,\"points\":[{\"delta\":..,\"arl\":..,\"rel_err\":..,\"n\":..}]}]\n"
      "with null for a missing value.\n"
      "\n"
      "Charts compared: each --chart starts a chart, the chart options after it\n"
      "its own; with --arl0 every chart is matched to the in-control run length\n"
      "A (EWMA: k for each --lambda; CUSUM: h for each --reference; Shewhart: c\n"
      "for its --rules). The text lists the charts with their parameters and\n"
      "in-control run lengths and numbers the columns; CSV has the columns\n"
      "chart,sided,lambda,k,h,c,rules,barrier,head_start,steady_state,arl0,\n"
      "delta,arl,rel_err,n (the --na text where a column is not the chart's);\n"
      "JSON names each chart's family and parameters. So does one CUSUM or\n"
      "Shewhart chart.\n"
      "\n"
      "options:\n",
      out);
  std::fputs(PROFILE_OPTIONS_HELP, out);
  std::fputs(CHART_COMPARISON_HELP, out);
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(
      "  --format F      text (default), csv or json\n"
      "  --na TEXT       the missing-value text of the CSV (default empty)\n",
      out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs("\nexit status: 0 every value computed, 1 some value or design could not be had, 2 a usage error\n", out);
}

}  // namespace

int cmd_profile(int argc, char** argv) {
  profile_options o;
  if (!parse_profile_options("profile", argc, argv, o, false)) return 2;
  if (o.help) {
    usage(stdout);
    return 0;
  }
  if (o.shifts.empty()) o.shifts = default_shifts();
  ewmaarl_session session;
  profile_grid grid;
  const int status = run_profile_command("profile", o, session, grid);
  if (status != 0) return status;
  switch (o.format) {
    case output_format::CSV: write_profile_csv(stdout, grid, o.na, o.exact); break;
    case output_format::JSON: write_profile_json(stdout, grid, o.exact); break;
    case output_format::TEXT: write_profile_text(stdout, grid, o.exact, rule_words(o, &session).c_str()); break;
  }
  report_failed_cells("profile", grid);
  return finish_output("zobekrun profile", grid.complete() ? 0 : 1);
}

}  // namespace zbk::cli
