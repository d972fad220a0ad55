// zobekrun table: a table of EWMA run lengths for charts whose in-control run
// length is near 500, at shifts from 0 to 3, from the accurate engine; with
// --rule 24 the module's own values (EWMAARL through its catalogue), the table
// as the module has always printed it. It takes the options of `profile`
// (other designs, shifts, other charts, CSV and JSON).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
      "usage: zobekrun table [--rule accurate|24] [profile options] [--module PATH]\n"
      "\n"
      "How quickly do standard EWMA charts signal a shift of the mean? The table\n"
      "gives the average run length (the number of samples until a signal) of\n"
      "two-sided EWMA charts for individual observations (weight lambda, limits\n"
      "k asymptotic standard deviations wide) for shifts of the mean of 0, 0.25,\n"
      "0.5, 0.75, 1, 1.5, 2, 2.5 and 3 standard deviations (unless --shifts says\n"
      "otherwise). The limits are chosen so that every chart has an in-control\n"
      "run length near 500; lambda = 1 is the Shewhart chart.\n"
      "\n"
      "The values come from the accurate engine, to 10 significant digits. With\n"
      "--rule 24 they are the module's own, EWMAARL through its catalogue, to two\n"
      "decimals (the table the module has always printed); a value more than 1e-6\n"
      "off the accurate one is then flagged on standard error (--quiet: not).\n"
      "A value that could not be had reads \"missing\", and standard error says why.\n"
      "\n"
      "The options of zobekrun profile choose other designs (--lambda L --k K,\n"
      "--design L:K, --arl0 A --lambda L), shifts, other charts (--chart cusum or\n"
      "shewhart, or charts compared: the table then lists the charts above their\n"
      "columns) and CSV or JSON output (one record per value, with its accuracy,\n"
      "as profile writes them). For example:\n"
      "\n"
      "  zobekrun table --lambda 0.02 --k 3.5 --shifts 0,1\n"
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
  std::fputs(TERMS_HELP, out);
  std::fputs("\nexit status: 0 every value computed, 1 some value or design could not be had, 2 a usage error\n", out);
}

// How the table prints its values: the module's table to two decimals (the
// 24-node rule), or 10 significant digits (17 with --exact) in columns as
// wide as the widest value.
struct table_layout {
  bool module_table = true;
  bool exact = false;
  bool time = false;  // ATS beside each ARL
  int width = 11;     // of a value
};

std::string cell_text(const arl_cell& c, double value, const table_layout& t) {
  if (c.faulted) return "fault";
  if (!c.ok) return "missing";
  if (!t.module_table) return run_length_text(value, t.exact);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

table_layout layout_of(const profile_grid& g, bool exact) {
  table_layout t;
  t.module_table = g.rule == arl_rule::RULE_24;
  t.exact = exact;
  t.time = g.sampling.has_time();
  for (size_t k = 0; k < g.cells.size(); ++k) {
    const arl_cell& c = g.cells[k];
    t.width = std::max(t.width, static_cast<int>(cell_text(c, c.arl, t).size()));
    if (t.time && c.ok) {
      t.width = std::max(t.width, static_cast<int>(cell_text(c, time_to_signal(c.arl, g.sampling), t).size()));
    }
  }
  return t;
}

// The rows of the table: one per shift, one column per chart (two with ATS).
void write_rows(const profile_grid& g, const table_layout& t) {
  for (size_t j = 0; j < g.shifts.size(); ++j) {
    std::printf("%8.2f", g.shifts[j]);
    for (size_t i = 0; i < g.charts.size(); ++i) {
      const arl_cell& c = g.at(i, j);
      std::printf("  %*s", t.width, cell_text(c, c.arl, t).c_str());
      if (t.time) std::printf("  %*s", t.width, cell_text(c, time_to_signal(c.arl, g.sampling), t).c_str());
    }
    std::printf("\n");
  }
}

// A heading row: the label of each chart over its column (or columns).
void write_heading(const std::vector<std::string>& labels, const table_layout& t) {
  for (const std::string& label : labels) {
    std::printf("%*s", t.width + 2, label.c_str());
    if (t.time) std::printf("%*s", t.width + 2, "");
  }
}

void write_value_heading(size_t charts, const table_layout& t) {
  if (!t.time) return;
  std::printf("%8s", "");
  for (size_t i = 0; i < charts; ++i) std::printf("  %*s  %*s", t.width, "ARL", t.width, "ATS");
  std::printf("\n");
}

std::string legend(const profile_grid& g, const char* extra) {
  return "(shift of the mean in standard deviations" + sampling_words(g.sampling) + extra + ")\n\n";
}

// The table of a comparison (or of another family): the charts listed with
// their parameters and in-control run lengths, the columns numbered.
void write_comparison_table(const profile_grid& g, const std::string& source, const table_layout& t) {
  std::printf("Average run lengths of %zu chart%s, %s\n", g.charts.size(), g.charts.size() == 1 ? "" : "s",
              source.c_str());
  std::fputs(legend(g, "").c_str(), stdout);
  write_chart_list(stdout, g);
  std::printf("\n%8s", "shift");
  std::vector<std::string> labels;
  char label[32];
  for (size_t i = 0; i < g.charts.size(); ++i) {
    std::snprintf(label, sizeof label, "[%zu]", i + 1);
    labels.emplace_back(label);
  }
  write_heading(labels, t);
  std::printf("\n");
  write_value_heading(g.charts.size(), t);
  write_rows(g, t);
}

// The table: one row per shift, one column per design.
void write_table(const profile_grid& g, const std::string& source, bool exact) {
  const table_layout t = layout_of(g, exact);
  if (!g.ewma_only) {
    write_comparison_table(g, source, t);
    return;
  }
  const std::string chart = chart_words(g.charts.front());
  if (chart.empty()) {
    std::printf("Average run lengths of two-sided EWMA charts, %s\n", source.c_str());
  } else {
    std::printf("Average run lengths of EWMA charts (%s), %s\n", chart.c_str(), source.c_str());
  }
  std::fputs(legend(g, "; lambda = 1 is the Shewhart chart").c_str(), stdout);
  char label[48];
  std::vector<std::string> lambdas, ks;
  for (const any_chart& c : g.charts) {
    std::snprintf(label, sizeof label, "lambda=%g", c.ewma.lambda);
    lambdas.emplace_back(label);
    // The module's table gives k to three decimals; the accurate one to the
    // digits of the design.
    std::snprintf(label, sizeof label, t.module_table ? "k=%.3f" : "k=%.10g", c.ewma.k);
    ks.emplace_back(label);
  }
  std::printf("%8s", "shift");
  write_heading(lambdas, t);
  std::printf("\n%8s", "");
  write_heading(ks, t);
  std::printf("\n");
  write_value_heading(g.charts.size(), t);
  write_rows(g, t);
}

}  // namespace

int cmd_table(int argc, char** argv) {
  profile_options o;
  if (!parse_profile_options("table", argc, argv, o, false)) return 2;
  if (o.help) {
    usage(stdout);
    return 0;
  }
  if (o.shifts.empty()) o.shifts.assign(std::begin(SHIFTS), std::end(SHIFTS));
  chart_group& first = o.groups[0];
  if (is_ewma_profile(o) && first.designs.empty() && first.lambdas.empty())
    first.designs.assign(std::begin(CHARTS), std::end(CHARTS));
  ewmaarl_session session;
  profile_grid grid;
  const int status = run_profile_command("table", o, session, grid);
  if (status != 0) return status;
  if (o.format == output_format::TEXT) {
    write_table(grid, o.rule == arl_rule::RULE_24 ? "from EWMAARL in " + session.module.path : rule_words(o, &session),
                o.exact);
  } else {
    write_profile_records(stdout, grid, o.format, o.na, o.exact);
  }
  report_failed_cells("table", grid, o.quiet);
  return finish_output("zobekrun table", grid.complete() ? 0 : 1);
}

}  // namespace zbk::cli
