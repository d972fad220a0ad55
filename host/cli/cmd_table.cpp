// zobekrun table: a table of EWMA run lengths through the module's catalogue,
// for charts whose in-control run length is near 500, at shifts from 0 to 3.
// It takes the options of `profile` (other designs, shifts, the accurate
// engine, CSV and JSON); without them the table is the one it always was.
#include <cstdio>
#include <string>

#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "host/cli/output_check.h"
#include "host/cli/profile.h"

namespace zbk::cli {

namespace {

// k for each weight chosen so that the in-control run length is near 500.
constexpr chart_design CHARTS[] = {{0.05, 2.615}, {0.1, 2.814}, {0.2, 2.962}, {0.5, 3.071}, {1.0, 3.090}};
constexpr double SHIFTS[] = {0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 3.0};

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun table [profile options] [--module PATH]\n"
      "\n"
      "Prints the average run lengths of two-sided EWMA charts for individual\n"
      "observations (weight lambda, limits k asymptotic standard deviations wide),\n"
      "each evaluated by EWMAARL through the module's catalogue, for shifts of\n"
      "the mean from 0 to 3 standard deviations. The limits are chosen so that\n"
      "every chart has an in-control run length near 500; lambda = 1 is the\n"
      "Shewhart chart.\n"
      "\n"
      "The options of zobekrun profile choose other designs and shifts, the\n"
      "accurate engine (--rule accurate) and CSV or JSON output (with the\n"
      "accuracy of each value, as profile prints them). With --chart cusum or\n"
      "shewhart (or charts compared, as in zobekrun profile) the values come from\n"
      "the accurate engine and the table lists the charts above their columns.\n"
      "\n"
      "options:\n",
      out);
  std::fputs(PROFILE_OPTIONS_HELP, out);
  std::fputs(CHART_COMPARISON_HELP, out);
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(
      "  --format F      text (default: the table), csv or json\n"
      "  --na TEXT       the missing-value text of the CSV (default empty)\n",
      out);
  std::fputs(MODULE_OPTION_HELP, out);
}

// The rows of the table: one per shift, one column per chart, two decimals.
void write_rows(const profile_grid& g) {
  for (size_t j = 0; j < g.shifts.size(); ++j) {
    std::printf("%8.2f", g.shifts[j]);
    for (size_t i = 0; i < g.charts.size(); ++i) {
      const arl_cell& c = g.at(i, j);
      if (c.faulted) {
        std::printf("  %11s", "fault");
      } else if (!c.ok) {
        std::printf("  %11s", ".");
      } else {
        std::printf("  %11.2f", c.arl);
      }
    }
    std::printf("\n");
  }
}

// The table of a comparison (or of another family): the charts listed with
// their parameters and in-control run lengths, the columns numbered.
void write_comparison_table(const profile_grid& g, const std::string& source) {
  std::printf("Average run lengths of %zu chart%s, %s\n", g.charts.size(), g.charts.size() == 1 ? "" : "s",
              source.c_str());
  std::printf("(shift of the mean in standard deviations)\n\n");
  write_chart_list(stdout, g);
  std::printf("\n%8s", "shift");
  char label[32];
  for (size_t i = 0; i < g.charts.size(); ++i) {
    std::snprintf(label, sizeof label, "[%zu]", i + 1);
    std::printf("%13s", label);
  }
  std::printf("\n");
  write_rows(g);
}

// The table: one row per shift, one column per design, two decimals.
void write_table(const profile_grid& g, const std::string& source) {
  if (!g.ewma_only) {
    write_comparison_table(g, source);
    return;
  }
  const std::string chart = chart_words(g.charts.front());
  if (chart.empty()) {
    std::printf("Average run lengths of two-sided EWMA charts, %s\n", source.c_str());
  } else {
    std::printf("Average run lengths of EWMA charts (%s), %s\n", chart.c_str(), source.c_str());
  }
  std::printf("(shift of the mean in standard deviations; lambda = 1 is the Shewhart chart)\n\n");
  char label[32];
  std::printf("%8s", "shift");
  for (const any_chart& c : g.charts) {
    std::snprintf(label, sizeof label, "lambda=%g", c.ewma.lambda);
    std::printf("%13s", label);
  }
  std::printf("\n%8s", "");
  for (const any_chart& c : g.charts) {
    std::snprintf(label, sizeof label, "k=%.3f", c.ewma.k);
    std::printf("%13s", label);
  }
  std::printf("\n");
  write_rows(g);
}

}  // namespace

int cmd_table(int argc, char** argv) {
  profile_options o;
  o.rule = arl_rule::RULE_24;
  o.rule_24_by_default = true;
  if (!parse_profile_options("table", argc, argv, o, false)) return 2;
  if (o.help) {
    usage(stdout);
    return 0;
  }
  if (o.shifts.empty()) o.shifts.assign(std::begin(SHIFTS), std::end(SHIFTS));
  chart_group& first = o.groups[0];
  if (is_ewma_profile(o) && first.designs.empty() && first.lambdas.empty())
    first.designs.assign(std::begin(CHARTS), std::end(CHARTS));
  // The table shows the run lengths alone: the 24-node rule's accuracy is
  // measured for CSV and JSON only.
  o.measure = o.format != output_format::TEXT;
  ewmaarl_session session;
  profile_grid grid;
  const int status = run_profile_command("table", o, session, grid);
  if (status != 0) return status;
  switch (o.format) {
    case output_format::CSV: write_profile_csv(stdout, grid, o.na, o.exact); break;
    case output_format::JSON: write_profile_json(stdout, grid, o.exact); break;
    case output_format::TEXT:
      write_table(grid,
                  o.rule == arl_rule::RULE_24 ? "from EWMAARL in " + session.module.path : rule_words(o, &session));
      break;
  }
  return finish_output("zobekrun table", grid.complete() ? 0 : 1);
}

}  // namespace zbk::cli
