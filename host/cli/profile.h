// The run-length profile: ARL against shift for several charts side by
// side, each cell with its accuracy (arl_rule.h), as `profile`, `plot` and
// `table` compute and print it.
//
// Each chart of the command line (chart_group.h) gives designs: pairs of its
// two parameters (--design: EWMA lambda:k, CUSUM k:h; as lists --lambda L
// --k K, --reference K --interval H; a Shewhart chart its --limit), and with --arl0 designs whose in-control run length
// is A, their solved parameter found by design_search (EWMA: k for each --lambda; CUSUM: h for each --reference;
// Shewhart: c for its --rules); the pairs first, in the order given, then the searched ones, chart by chart.
//
// In text, one EWMA chart prints as the EWMA profile always has (columns
// headed lambda and k). Any other chart, or several, print as a comparison:
// every chart named with its family, shape, parameters and in-control run
// length. CSV and JSON are one record per value, the same columns for every
// chart (write_profile_records).
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "host/cli/arl_rule.h"
#include "host/cli/chart_group.h"
#include "host/cli/chart_options.h"
#include "host/cli/design_options.h"
#include "host/cli/number_text.h"
#include "host/cli/options.h"
#include "host/cli/record_output.h"
#include "host/cli/sampling_options.h"

namespace zbk::cli {

struct profile_options {
  bool help = false;
  bool exact = false;
  bool quiet = false;          // no warnings of 24-node values off
  double arl0 = 0.0;           // 0: not given
  std::vector<double> shifts;  // empty: the command's default
  arl_rule rule = arl_rule::ACCURATE;
  double eps = TOOL_DEFAULT_ACCURACY;
  std::vector<chart_group> groups = std::vector<chart_group>(1);  // the charts; the first holds --accuracy
  std::vector<any_chart> charts;                                  // the chart of each group (finish_chart_options)
  sampling_values sampling;                                       // --subgroup, --sample-interval
  output_format format = output_format::TEXT;
  const char* na = "";
  const char* module = nullptr;
  const char* output = nullptr;  // plot: -o FILE
  std::vector<const char*> arguments;
};

// The default shifts 0, 0.25, ..., 3.
std::vector<double> default_shifts();

// The option table of the profile commands, on `o`, with the first chart's
// options for `family`. `with_output` adds -o; `extra` (a command's own
// options, plot's picture options) come last.
std::vector<cli_option> profile_option_table(profile_options& o, chart_family family, bool with_output,
                                             std::span<const cli_option> extra = {});

// The words the outputs use, for a help text: rel_err, nodes, the 24-node
// rule and the accurate engine, in a quality engineer's words.
extern const char* const TERMS_HELP;
// The help lines of --format and --na.
extern const char* const FORMAT_OPTION_HELP;

// The usage text of the options the profile commands share, and of the
// chart families and their comparison.
extern const char* const PROFILE_OPTIONS_HELP;
extern const char* const CHART_COMPARISON_HELP;

// Parses the command line of `command` into `o` (designs of the first chart
// also as words L:K or K:H; the lists of --lambda and --k, --reference and
// --interval paired into designs; the shifts left empty when not given); false
// after saying what is wrong on standard error. `extra` are further options
// of the command's own (a plot's size, say), read with the others.
bool parse_profile_options(const char* command, int argc, char** argv, profile_options& o, bool with_output,
                           std::span<const cli_option> extra = {});

// After parsing: the chart of each group into o.charts and the accuracy
// into o.eps; false after saying on standard error what does not fit
// together, among it a chart other than the two-sided zero-state EWMA one
// under --rule 24 (the host's rule has that chart alone).
bool finish_chart_options(const char* command, profile_options& o);

// The chart's words for a heading: "" for the two-sided zero-state EWMA
// chart, otherwise its shape (any_chart.h shape_words).
std::string chart_words(const any_chart& c);

// True when the charts print as the EWMA profile always has: one chart
// group, an EWMA one.
bool is_ewma_profile(const profile_options& o);

struct profile_grid {
  bool ewma_only = true;  // is_ewma_profile: the EWMA columns and headings
  arl_rule rule = arl_rule::ACCURATE;
  sampling_values sampling;          // the engine sees statistic_shift(shift, sampling)
  std::vector<any_chart> charts;     // one per design, every parameter set
  std::vector<arl_cell> in_control;  // a comparison's: each chart's ARL(0)
  std::vector<double> shifts;        // of the mean, in standard deviations of one observation
  std::vector<arl_cell> cells;       // charts.size() x shifts.size(), chart by chart
  const arl_cell& at(size_t chart, size_t shift) const { return cells[chart * shifts.size() + shift]; }
  bool complete() const;
};

// Resolves the designs (searching the solved parameter with --arl0) and
// computes every cell, with a progress line for `command`; for a comparison
// also each chart's in-control run length. False after saying on standard
// error why a design could not be had.
bool compute_profile(const char* command, const profile_options& o, arl_evaluator& eval, profile_grid& grid);

// CSV or JSON (record_output.h): one record per cell, chart by chart, with
// the columns
//   chart, the chart columns (any_chart.h chart_columns: sided, lambda, k,
//   reference, h, rules, limit, barrier, head_start, steady_state, those of
//   the families shown), subgroup, delta, arl, ats (with --sample-interval),
//   rel_err, nodes, rule, status
// a missing number as `na` in CSV, null in JSON. Run lengths with the
// shortest digits that read back, or 17 significant digits with `exact`.
void write_profile_records(FILE* out, const profile_grid& g, output_format format, const char* na, bool exact);

// The columns of those records up to the chart columns (chart, sided, ...):
// added to `columns`, and the chart columns returned, for writing each
// chart's fields in them; for other commands' records of charts.
std::vector<std::string_view> add_chart_columns(std::vector<output_column>& columns,
                                                const std::vector<any_chart>& charts);
// `blank` names a column written as missing (a design's solved parameter
// when no design was found), or is null.
void write_chart_fields(record_output& out, const any_chart& c, const std::vector<std::string_view>& chart_columns,
                        const char* blank = nullptr);

// The sampling in words for a heading's legend: "; the chart plots means
// of subgroups of N", "; ATS: the average time to signal, T x ARL" ("" for
// single observations without --sample-interval).
std::string sampling_words(const sampling_values& v);

// Text: one row per shift, for each design its run length and accuracy (and
// its time to signal with --sample-interval); a comparison lists its charts
// first, numbered, and heads the columns by the numbers. A value not had
// reads "missing" (report_failed_cells says why).
void write_profile_text(FILE* out, const profile_grid& g, bool exact, const char* rule_words);

struct ewmaarl_session;

// A comparison's list of charts: "  [1] EWMA two-sided, zero state,
// lambda=0.1 k=2.8, ARL(0) = 370.0000001", one line each.
void write_chart_list(FILE* out, const profile_grid& g);

// "from EWMAARL (24 nodes) in PATH" or "from the accurate engine (relative
// accuracy EPS)": where the values come from. PATH is the module file's path
// as loaded, or with `file_name_only` its file name (a picture is shared
// beyond the machine it was made on), escaped as messages show text.
std::string rule_words(const profile_options& o, const ewmaarl_session* session, bool file_name_only = false);

// What profile, plot and table share: opens the module for --rule 24 and
// computes the grid. Returns 0, or the exit status after saying what is
// wrong (2 no designs, 1 the module or a design could not be had).
int run_profile_command(const char* command, const profile_options& o, ewmaarl_session& session, profile_grid& grid);

// Says on standard error why each failed cell has no value, and unless
// `quiet` warns of each 24-node value more than RULE_24_WARN_DEVIATION off
// (arl_rule.h rule_24_warning).
void report_failed_cells(const char* command, const profile_grid& g, bool quiet = false);

}  // namespace zbk::cli
