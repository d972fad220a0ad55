// The charts of a command line: --chart ewma|cusum|shewhart and the options
// that describe each chart, read into one chart_group per chart and turned
// into the chart records (any_chart.h).
//
// A command describes one chart, or several for a comparison. The words
// before the second --chart describe the first chart (its --chart, if any,
// names the family; EWMA without one); each further --chart starts another
// chart, and the chart options after it (up to the next --chart) are that
// chart's. Every other word belongs to the command, wherever it stands.
//
// The chart options, by family:
//   every family  --chart F
//   EWMA          --lambda L[,L...], --k K[,K...], --design L:K[,...], --sided,
//                 --barrier, --head-start, --steady-state
//   CUSUM         --reference K[,K...], --interval H[,H...], --design K:H[,...],
//                 --sided (default upper), --head-start, --steady-state
//   Shewhart      --rules R (default 1), --limit C (default 3), --steady-state
// An option of another family is refused with the family it belongs to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/any_chart.h"
#include "host/cli/chart_options.h"
#include "host/cli/design_options.h"
#include "host/cli/options.h"

namespace zbk::cli {

struct chart_group {
  chart_family family = chart_family::EWMA;
  chart_option_values shape;          // --sided, --barrier, --head-start, --steady-state (--accuracy)
  std::vector<chart_design> designs;  // --design: EWMA L:K, CUSUM K:H
  std::vector<double> lambdas;        // EWMA --lambda
  std::vector<double> ks;             // EWMA --k (with --lambda: designs L:K)
  std::vector<double> references;     // CUSUM --reference
  std::vector<double> intervals;      // CUSUM --interval (with --reference: designs K:H)
  uint32_t rules = SHEWHART_RULE_1;   // Shewhart --rules
  bool rules_given = false;
  double limit = 3.0;  // Shewhart --limit
  bool limit_given = false;
};

// The command line split into the command's words (with the first chart's)
// and the words of each further chart, each list beginning with a stand-in
// for the program's name so that parse_command_line reads it as argv. The
// family each chart's --chart names is read ahead (EWMA where it names none
// that exists: the parse then reports the value).
struct chart_command_line {
  std::vector<char*> main;
  std::vector<std::vector<char*>> charts;  // the second chart on
  std::vector<chart_family> families;      // every chart's, the first included
};
chart_command_line split_chart_groups(int argc, char** argv);

// The option table entries of a chart of `family` reading into `g`:
// --chart, the family options (those of the other families too, to refuse
// them by name afterwards), and the shape options; with `with_designs`
// --design, with `with_accuracy` --accuracy (into g.shape).
std::vector<cli_option> chart_group_entries(chart_group& g, chart_family family, bool with_designs, bool with_accuracy);

// The same for a command whose arguments may be the chart's parameters (arl,
// rl-dist): the named parameters (--lambda, --k, --reference, --interval)
// stay beside the positional form, which the command tells apart; for EWMA
// without --rules and --limit (which it does not know, as before there were
// families).
std::vector<cli_option> chart_argument_entries(chart_group& g, chart_family family);

// Parses the words of the further charts (split_chart_groups) into
// groups[1...] (resized to hold them); false after saying what is wrong.
bool parse_further_charts(const char* command, const chart_command_line& line, std::vector<chart_group>& groups,
                          bool with_designs);

// The chart of a group with its shape, the EWMA weight, the CUSUM reference
// value and the Shewhart rules and limit set from the options given (or the
// family's defaults); false after printing "zobekrun COMMAND: ..." for an
// option of another family or a shape the family does not have.
bool chart_of_group(const char* command, const chart_group& g, any_chart* out);

// The designs the group gives by both parameters as lists: EWMA --lambda L
// with --k K, CUSUM --reference K with --interval H. Lists of the same
// length pair up in order; one value of either goes with every value of the
// other. The pairs are appended to g.designs (after those of --design) and
// the lists emptied, so that what remains of --lambda or --reference is the
// optimised parameter of --arl0 designs. False after saying on standard
// error what does not pair (lists of different lengths, --k without
// --lambda, --k beside --arl0, which finds k itself).
bool pair_design_lists(const char* command, chart_group& g, bool arl0_given);

// The option of the group's family that --arl0 designs take the optimised
// parameter from ("--lambda", "--reference"; Shewhart: none).
const char* optimised_option(chart_family f);
// The same with its values, for a message: "--lambda L[,L...]",
// "--reference K[,K...]" (Shewhart: null).
const char* optimised_usage(chart_family f);
// The values the group gives the optimised parameter (--lambda,
// --reference; empty for Shewhart).
const std::vector<double>& optimised_values(const chart_group& g);

// The ranges a search for the best optimised parameter runs over, one per
// family that has one (--lambda-range, --reference-range), and the family's.
struct optimised_ranges {
  number_range lambda{0.01, 1.0};
  number_range reference{0.05, 3.0};
};
const number_range& optimised_range(const optimised_ranges& r, chart_family f);
// The options that set them (--lambda-range A:B, --reference-range A:B).
std::vector<cli_option> optimised_range_entries(optimised_ranges& r);

// A design word of the family's (EWMA L:K, CUSUM K:H) added to `designs`;
// false for a word that is not one (and for every word of a family without
// designs), `why` then what follows "'WORD' is not ".
bool take_family_design(chart_family f, const char* word, std::vector<chart_design>& designs, const char** why);

// The help lines of --chart, --rules and --limit, for the commands whose
// arguments (or input columns) are the chart's parameters; and what the
// shape options mean for the other families.
extern const char* const CHART_FAMILY_HELP;
extern const char* const FAMILY_SHAPE_HELP;

}  // namespace zbk::cli
