// The run-length profile: ARL against shift for several designs side by
// side, each cell with its accuracy (arl_rule.h), as `profile`, `plot` and
// `table` compute and print it.
//
// Designs come as lambda:k pairs (--design) and as weights with a target
// in-control run length (--lambda with --arl0), whose k design_search finds;
// the pairs first, in the order given, then the searched ones.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/arl_rule.h"
#include "host/cli/chart_options.h"
#include "host/cli/options.h"
#include "host/cli/run_length_options.h"

namespace zbk::cli {

struct profile_options {
  bool help = false;
  bool exact = false;
  std::vector<chart_design> designs;
  std::vector<double> lambdas;
  double arl0 = 0.0;           // 0: not given
  std::vector<double> shifts;  // empty: the command's default
  arl_rule rule = arl_rule::ACCURATE;
  bool measure = true;  // measure the 24-node rule's accuracy
  double eps = TOOL_DEFAULT_ACCURACY;
  chart_option_values chart_values;  // --sided, --barrier, --head-start, --steady-state, --accuracy
  ewma_chart_options chart;          // the chart they give (finish_chart_options)
  output_format format = output_format::TEXT;
  const char* na = "";
  const char* module = nullptr;
  const char* output = nullptr;  // plot: -o FILE
  std::vector<const char*> arguments;
};

// The default shifts 0, 0.25, ..., 3.
std::vector<double> default_shifts();

// The option table of the profile commands, on `o`. `with_output` adds -o.
std::vector<cli_option> profile_option_table(profile_options& o, bool with_output);

// The usage text of the options the profile commands share.
extern const char* const PROFILE_OPTIONS_HELP;

// Parses the command line of `command` into `o` (designs also as words
// L:K; the shifts left empty when not given); false after saying what is
// wrong on standard error.
bool parse_profile_options(const char* command, int argc, char** argv, profile_options& o, bool with_output);

// After parsing: the chart of o.chart_values into o.chart and the accuracy
// into o.eps; false after saying on standard error what does not fit
// together, among it a chart other than the two-sided zero-state one under
// --rule 24 (the host's rule has that chart alone).
bool finish_chart_options(const char* command, profile_options& o);

// The chart's words for a heading: "" for the two-sided zero-state chart,
// otherwise what describe_chart says.
std::string chart_words(const ewma_chart_options& c);

struct profile_grid {
  ewma_chart_options chart;
  std::vector<chart_design> designs;
  std::vector<double> shifts;
  std::vector<arl_cell> cells;  // designs.size() x shifts.size(), design by design
  const arl_cell& at(size_t design, size_t shift) const { return cells[design * shifts.size() + shift]; }
  bool complete() const;
};

// Resolves the designs (searching k for --lambda with --arl0) and computes
// every cell, with a progress line for `command`. False after saying on
// standard error why a design could not be had.
bool compute_profile(const char* command, const profile_options& o, arl_evaluator& eval, profile_grid& grid);

// The shortest decimal that reads back as x.
std::string shortest(double x);
// "%.10g", or with `exact` "%.17g".
std::string run_length_text(double x, bool exact);
// The relative error "%.2e" (a NaN: `na`).
std::string rel_err_text(double x, const char* na);

// CSV: lambda,k,delta,arl,rel_err,n, one row per cell; a missing value as
// `na`. For a chart other than the two-sided zero-state one the columns
// sided,barrier,head_start,steady_state follow k (barrier `na` for a
// two-sided chart, steady_state 0 or 1).
void write_profile_csv(FILE* out, const profile_grid& g, const char* na, bool exact);
// JSON: [{"lambda":..,"k":..,"points":[{"delta":..,"arl":..,"rel_err":..,"n":..}]}],
// a missing value as null. For a chart other than the two-sided zero-state
// one each design has "sided","barrier","head_start","steady_state" after
// "k" (barrier null for a two-sided chart).
void write_profile_json(FILE* out, const profile_grid& g, bool exact);
// Text: one row per shift, for each design its run length and accuracy.
void write_profile_text(FILE* out, const profile_grid& g, bool exact, const char* rule_words);

struct ewmaarl_session;

// "from EWMAARL (24 nodes) in PATH" or "from the accurate engine (relative
// accuracy EPS)": where the values come from. PATH is the module file's path
// as loaded, or with `file_name_only` its file name (a picture is shared
// beyond the machine it was made on), escaped as messages show text.
std::string rule_words(const profile_options& o, const ewmaarl_session* session, bool file_name_only = false);

// What profile, plot and table share: opens the module for --rule 24 and
// computes the grid. Returns 0, or the exit status after saying what is
// wrong (2 no designs, 1 the module or a design could not be had).
int run_profile_command(const char* command, profile_options& o, ewmaarl_session& session, profile_grid& grid);

// Says on standard error why each failed cell has no value.
void report_failed_cells(const char* command, const profile_grid& g);

}  // namespace zbk::cli
