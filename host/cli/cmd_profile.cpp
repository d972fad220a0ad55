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

// Printed only on --help, to standard output. The shared option blocks continue the heading
// "options:" that closes the first text, so nothing may come between them.
void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun profile --lambda L[,L...] --k K[,K...] [--shifts 0:3:0.25] [--format text|csv|json]\n"
      "                        [--rule accurate|24] [--accuracy EPS] [--subgroup N] [--sample-interval T]\n"
      "                        [--na TEXT] [--exact] [--quiet] [--module PATH]\n"
      "       zobekrun profile --design L:K[,L:K...] [...]     (or the words L:K)\n"
      "       zobekrun profile --arl0 A --lambda L[,L...] [...]\n"
      "       zobekrun profile --arl0 A --chart ewma --lambda L --chart cusum --reference K\n"
      "                        --chart shewhart --rules R [--shifts S] [...]\n"
      "\n"
      "How quickly does a chart signal a shift of the mean? The average run length\n"
      "(ARL: the number of samples until the chart signals) of two-sided EWMA\n"
      "charts (weight L, limits K asymptotic standard deviations wide) against\n"
      "the shift, for several designs side by side, each value with its accuracy.\n"
      "For example, two designs with an in-control ARL near 370 at the shifts 0\n"
      "to 2:\n"
      "\n"
      "  zobekrun profile --lambda 0.1,0.2 --k 2.703,2.859 --shifts 0:2:0.5\n"
      "\n"
      "The values come from the accurate engine unless --rule 24 asks for the\n"
      "module's 24-node values (then each with its measured deviation).\n"
      "\n"
      "CSV and JSON: one record per value, the columns chart,sided,lambda,k,...,\n"
      "steady_state (the chart's parameters and shape; those of another family\n"
      "empty), subgroup, delta, arl, ats (with --sample-interval), rel_err, nodes,\n"
      "rule (accurate or 24) and status (ok, or why the value is missing); a\n"
      "missing number is empty (the --na text) in CSV, null in JSON. Nothing\n"
      "else is written to standard output.\n"
      "\n"
      "Charts compared: each --chart starts a chart, the chart options after it\n"
      "its own; with --arl0 every chart is matched to the in-control run length\n"
      "A (EWMA: k for each --lambda; CUSUM: h for each --reference; Shewhart: c\n"
      "for its --rules). The text lists the charts with their parameters and\n"
      "in-control run lengths and numbers the columns. So does one CUSUM or\n"
      "Shewhart chart.\n"
      "\n"
      "options:\n",
      out);
  std::fputs(PROFILE_OPTIONS_HELP, out);
  std::fputs(CHART_COMPARISON_HELP, out);
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(SAMPLING_OPTION_HELP, out);
  std::fputs(FORMAT_OPTION_HELP, out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs("\n", out);
  std::fputs(TERMS_HELP, out);
  std::fputs("\nexit status: 0 every value computed, 1 some value or design could not be had, 2 a usage error\n", out);
}

}  // namespace

// Parsing fills o, the run fills grid from it, and one of two writers prints the grid. Missing
// values do not stop the output; they show up afterwards in the report and in the exit status.
int cmd_profile(int argc, char** argv) {
  profile_options o;
  if (!parse_profile_options("profile", argc, argv, o, false)) return 2;
  // Leaves before the session exists, so help is available without computing anything.
  if (o.help) {
    usage(stdout);
    return 0;
  }
  // An empty list means that no shifts were given; the defaults must be in place before the run,
  // which takes its shifts from o.
  if (o.shifts.empty()) o.shifts = default_shifts();
  ewmaarl_session session;
  profile_grid grid;
  // On a nonzero status nothing is printed and the status becomes the exit status. The session has
  // to stay alive past this call, because the text output hands it to rule_words.
  const int status = run_profile_command("profile", o, session, grid);
  if (status != 0) return status;
  if (o.format == output_format::TEXT) {
    // The pointer from c_str() is good for the duration of this call, which is all that is needed;
    // kept in a variable, it could outlive the string it points into.
    write_profile_text(stdout, grid, o.exact, rule_words(o, &session).c_str());
  } else {
    // CSV and JSON share this writer, which picks between them by o.format. The --na text is
    // passed here only, so it has no effect on the text table.
    write_profile_records(stdout, grid, o.format, o.na, o.exact);
  }
  // Comes after the values, so the table or records are already written when the failed cells are
  // reported; --quiet is handed on to the report and does not alter the exit status.
  report_failed_cells("profile", grid, o.quiet);
  // For two designs at the shifts 0:2:0.5 the grid holds 2 x 5 = 10 values; if one of them is
  // missing, the other nine are still printed and the result passed on is 1.
  return finish_output("zobekrun profile", grid.complete() ? 0 : 1);
}

}  // namespace zbk::cli
