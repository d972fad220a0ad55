// zobekrun monitor: a chart run on data. The observations of a column
// (monitor_input.h), the in-control mean and standard deviation given or
// estimated from Phase I, and per point the chart's statistic, limits and
// signal (charts/monitor.h), as text, CSV or JSON, or drawn (monitor_picture.h).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "charts/monitor.h"
#include "host/cli/arl_rule.h"
#include "host/cli/chart_group.h"
#include "host/cli/commands.h"
#include "host/cli/design_search.h"
#include "host/cli/monitor_input.h"
#include "host/cli/monitor_picture.h"
#include "host/cli/number_text.h"
#include "host/cli/output_check.h"
#include "host/cli/plot_render.h"
#include "host/cli/profile.h"
#include "host/cli/record_output.h"
#include "host/cli/sampling_options.h"

namespace zbk::cli {

namespace {

constexpr const char* COMMAND = "monitor";
// Marks a number that was not given. Zero or a negative value is a legitimate mean, so no ordinary
// number could serve, and the tests must use std::isnan because NaN compares unequal to itself.
// The picture uses it too, for points that are not to be drawn.
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun monitor --chart ewma --lambda L (--k K | --arl0 A) IN-CONTROL [OPTION ...] [FILE]\n"
      "       zobekrun monitor --chart cusum --reference K (--interval H | --arl0 A) IN-CONTROL [...] [FILE]\n"
      "       zobekrun monitor --chart shewhart --rules R (--limit C | --arl0 A) IN-CONTROL [...] [FILE]\n"
      "       IN-CONTROL: --mean M --sd S, or --phase1 N\n"
      "\n"
      "Runs a chart on data: for each point the chart's statistic, its control\n"
      "limits and whether it signals. The observations are one column of a CSV\n"
      "file with a header (--column NAME), or one number a line, from FILE or\n"
      "standard input. For example, an EWMA chart with weight 0.1 and limits for\n"
      "an in-control ARL of 370, its mean and standard deviation estimated from\n"
      "the first 100 observations, and the same chart as a picture:\n"
      "\n"
      "  zobekrun monitor --lambda 0.1 --arl0 370 --phase1 100 --column value data.csv\n"
      "  zobekrun monitor --lambda 0.1 --arl0 370 --phase1 100 --column value data.csv -o chart.svg\n"
      "\n"
      "The chart. EWMA: Z_t = (1 - lambda) Z_(t-1) + lambda x_t from the mean,\n"
      "with the exact limits mean +- k sigma sqrt(lambda/(2 - lambda))\n"
      "sqrt(1 - (1 - lambda)^(2t)), narrower for the first points, or with\n"
      "--asymptotic-limits the limits without the last factor (the chart the\n"
      "run lengths of design and profile are computed for). CUSUM: S+ and S-,\n"
      "the sums of the deviations from the mean beyond K sigma, against the\n"
      "decision interval H sigma (upper unless --sided says otherwise).\n"
      "Shewhart: the points themselves against mean +- C sigma, with the runs\n"
      "rules R (1 a point beyond C; 2 two of three beyond 2C/3 on one side; 3\n"
      "four of five beyond C/3 on one side; 4 eight in a row on one side). With\n"
      "--arl0 A the limit is designed as zobekrun design does (EWMA k, CUSUM h,\n"
      "Shewhart c) and printed. The statistic is not restarted after a signal.\n"
      "\n"
      "The in-control mean and standard deviation: --mean M --sd S given (of one\n"
      "observation), or estimated from the first N points (--phase1 N): the\n"
      "mean of their observations, and the standard deviation from the average\n"
      "moving range over d2 = 1.128 (individuals) or the pooled within-group\n"
      "standard deviation over c4 (subgroups). --mean or --sd beside --phase1\n"
      "replaces that estimate. Estimates from a short Phase I move the chart's\n"
      "in-control ARL: a warning gives the ARL if the true mean or standard\n"
      "deviation is one standard error from its estimate.\n"
      "\n"
      "Subgroups: --subgroup N plots the means of consecutive groups of N\n"
      "observations, --group NAME those of consecutive rows with the same value\n"
      "in the column NAME (all groups of one size); the chart's parameters are\n"
      "in standard deviations of the plotted mean, sigma/sqrt(N). A missing\n"
      "field (empty, NA, NaN, null, \".\") is skipped and reported, never read as\n"
      "zero (a subgroup with one is left out); any other field that is not a\n"
      "number is an error that names its line.\n"
      "\n"
      "Output: per point its index (the observation's number in the column, or\n"
      "the subgroup's), the value (observation or subgroup mean), the statistic\n"
      "and the limits in the data's units, and the signal (upper, lower, or the\n"
      "runs rule: rule 2, rule 1+2, ...). CSV and JSON: the columns\n"
      "index,value,statistic,lower_limit,upper_limit,signal (EWMA, Shewhart) or\n"
      "index,value,upper,lower,limit,signal (CUSUM: upper S+, lower S-, limit\n"
      "H sigma), a limit or side the chart does not have empty; nothing else on\n"
      "standard output. The first signal and the number of signals go to\n"
      "standard error, with the design and the estimates in CSV and JSON.\n"
      "\n"
      "options:\n"
      "  --chart F       ewma (default), cusum or shewhart\n"
      "  --lambda L      EWMA: the weight (0 < L <= 1)\n"
      "  --k K           EWMA: the limit width in asymptotic standard deviations\n"
      "  --reference K   CUSUM: the reference value (about half the shift to detect)\n"
      "  --interval H    CUSUM: the decision interval\n"
      "  --rules R       Shewhart: the runs rules as digits, any of 1234 (default 1)\n"
      "  --limit C       Shewhart: the limit (default 3)\n"
      "  --arl0 A        design the limit (k, h or c) for an in-control ARL of A\n"
      "  --sided two|upper|lower  the sides (EWMA default two, CUSUM upper)\n"
      "  --barrier ZR    one-sided EWMA: the reflecting barrier (default 0)\n"
      "  --head-start Z0 the start: EWMA in asymptotic standard deviations from\n"
      "                  the mean, CUSUM the start of S+ and S- (default 0)\n"
      "  --accuracy EPS  relative accuracy of the run lengths (default 1e-10)\n"
      "  --mean M        the in-control mean\n"
      "  --sd S          the in-control standard deviation of one observation\n"
      "  --phase1 N      estimate them from the first N points\n"
      "  --asymptotic-limits  EWMA: the limits +-k sigma sqrt(lambda/(2 - lambda))\n"
      "                  from the first point\n"
      "  --column NAME   the column of the observations\n"
      "  --subgroup N    plot means of consecutive groups of N observations\n"
      "  --group NAME    plot means of the groups the column NAME gives\n"
      "  --exact         17 significant digits (default: 10 in text, the shortest\n"
      "                  that read back in CSV and JSON)\n"
      "  --quiet         no warning of estimated parameters\n",
      out);
  std::fputs(FORMAT_OPTION_HELP, out);
  std::fputs(
      "  -o FILE         the control chart as a picture in place of the lines:\n"
      "                  the statistic, the centre line, the limits, the signals\n"
      "                  marked and Phase I set apart; FILE.svg, FILE.png (pixels)\n"
      "                  or FILE.pdf (points) by its suffix, - SVG on standard output\n",
      out);
  std::fputs(PICTURE_OPTIONS_HELP, out);
  std::fputs(
      "\nexit status: 0 the chart was run (whether or not it signals), 1 bad data or\n"
      "options, or a picture that could not be written\n",
      out);
}

struct monitor_options {
  bool help = false;
  bool exact = false;
  bool quiet = false;
  bool asymptotic = false;
  chart_group group;
  // Zero means that no design was asked for. parse_monitor_options and cmd_monitor both test for a
  // value above 0 to tell whether the limit has to be solved.
  double arl0 = 0.0;
  double mean = NONE;
  double sd = NONE;
  // Zero means that there is no Phase I. Otherwise it counts plotted points, so with subgroups of
  // 5 a value of 20 covers 20 subgroups, or 100 observations.
  int64_t phase1 = 0;
  monitor_input_options input;
  output_format format = output_format::TEXT;
  const char* na = "";
  picture_options picture;
  std::vector<const char*> arguments;
};

// A finite decimal (`target` a double*).
bool take_number(const char* value, void* target) {
  // Parsed into a local first, so a rejected value leaves the option's field as it was.
  double x = 0.0;
  if (!read_decimal(value, x)) return false;
  *static_cast<double*>(target) = x;
  return true;
}

// A finite decimal above 0 (`target` a double*).
bool take_positive(const char* value, void* target) {
  double x = 0.0;
  // Written as a negated comparison so that a NaN would fail it as well.
  if (!read_decimal(value, x) || !(x > 0.0)) return false;
  *static_cast<double*>(target) = x;
  return true;
}

// A whole number from 1 to 10^9 (`target` an int64_t*).
bool take_count(const char* value, void* target) {
  char* end = nullptr;
  const long long v = std::strtoll(value, &end, 10);
  // The text must be used up to its end, so "10x" and "1.5" fail. A number too large for the type
  // comes back from strtoll as its largest value and is caught by the upper bound.
  if (end == value || *end != '\0' || v < 1 || v > 1000000000LL) return false;
  *static_cast<int64_t*>(target) = v;
  return true;
}

// A subgroup size from 2 to MAX_SUBGROUP (`target` an int32_t*); 1 is no subgroup.
bool take_subgroup(const char* value, void* target) {
  char* end = nullptr;
  const long long v = std::strtoll(value, &end, 10);
  // The value 1 passes and stands for ungrouped data. The later conflict test with --group looks
  // for a size above 1, so --subgroup 1 does not clash with it.
  if (end == value || *end != '\0' || v < 1 || v > MAX_SUBGROUP) return false;
  *static_cast<int32_t*>(target) = static_cast<int32_t>(v);
  return true;
}

// Always returns false, so that a check can print its message and leave with one return statement.
bool fail(const char* message) {
  std::fprintf(stderr, "zobekrun monitor: %s\n", message);
  return false;
}

// The one value of a list option, or false after saying it takes one.
bool one_value(const std::vector<double>& list, const char* option, double* out) {
  // An option that was not given counts as success and leaves *out alone. Whether the value is
  // required is for the caller to test, as parse_monitor_options does with its own checks on the
  // lists.
  if (list.empty()) return true;
  if (list.size() > 1) {
    std::fprintf(stderr, "zobekrun monitor: %s takes one value here (a chart is run on the data)\n", option);
    return false;
  }
  *out = list.front();
  return true;
}

// The chart of the command line, its parameters set (the solved one unless
// --arl0 designs it): false after saying what is wrong.
bool parse_monitor_options(int argc, char** argv, monitor_options& o, any_chart& chart) {
  // The table holds pointers into o, through which the parser stores values, so o must stay in
  // place until parse_command_line returns. The untyped targets also have to match their
  // functions: take_count writes an int64_t and take_subgroup an int32_t.
  std::vector<cli_option> options = {
      {"--help", &o.help, true},
      {"-h", &o.help, true},
      {"--exact", &o.exact},
      {"--quiet", &o.quiet},
      {"--asymptotic-limits", &o.asymptotic},
      {"--arl0", nullptr, false, take_target_arl, &o.arl0, TARGET_ARL_NEEDS},
      {"--mean", nullptr, false, take_number, &o.mean, "a number"},
      {"--sd", nullptr, false, take_positive, &o.sd, "a standard deviation above 0"},
      {"--phase1", nullptr, false, take_count, &o.phase1, "a whole number of points from 1 to 1000000000"},
      {"--column", nullptr, false, take_text, &o.input.column, "a column name"},
      {"--group", nullptr, false, take_text, &o.input.group, "a column name"},
      {"--subgroup", nullptr, false, take_subgroup, &o.input.subgroup, SUBGROUP_NEEDS},
      {"--format", nullptr, false, take_format, &o.format, FORMAT_NEEDS},
      {"--na", nullptr, false, take_missing_text, &o.na, MISSING_TEXT_NEEDS},
  };
  const std::vector<cli_option> picture = picture_option_entries(o.picture, true);
  options.insert(options.end(), picture.begin(), picture.end());
  // The charts are split off before the real parse because the family decides which chart options
  // join the table. With a single chart its family is the first entry of families.
  const chart_command_line line = split_chart_groups(argc, argv);
  if (!line.charts.empty()) return fail("one --chart at a time (a chart is run on the data)");
  o.group.family = line.families[0];
  const std::vector<cli_option> chart_entries = chart_group_entries(o.group, line.families[0], false, true);
  options.insert(options.end(), chart_entries.begin(), chart_entries.end());
  const command_syntax syntax{COMMAND, options, dashed_word, 1,
                              "monitor reads one input (a file, or - for standard input)"};
  if (!parse_command_line(argc, argv, syntax, o.arguments)) return false;
  // Help returns true before chart is filled or any check has run, so the caller must test o.help
  // before using the chart.
  if (o.help) return true;
  if (!o.arguments.empty()) o.input.path = o.arguments[0];
  const chart_group& g = o.group;
  // Fills in the chart from the group's options. The checks that follow refine it, so they have to
  // come after this call.
  if (!chart_of_group(COMMAND, g, &chart)) return false;
  if (g.shape.steady_state) {
    return fail(
        "--steady-state is a start for run lengths: a chart run on data starts from the mean, or from "
        "--head-start");
  }
  const bool designed = o.arl0 > 0.0;
  switch (chart.family) {
    case chart_family::EWMA: {
      if (g.lambdas.empty()) return fail("an EWMA chart needs its weight, --lambda L (see zobekrun monitor --help)");
      // For a chart to be designed the list of --k is empty, so chart.ewma.k keeps what
      // chart_of_group gave it until set_solved replaces it in cmd_monitor.
      if (!one_value(g.lambdas, "--lambda", &chart.ewma.lambda) || !one_value(g.ks, "--k", &chart.ewma.k)) {
        return false;
      }
      // One comparison rejects both wrong cases: with --k and --arl0 both sides are true, with
      // neither both are false. Exactly one of the two makes the sides differ.
      if (designed == !g.ks.empty()) return fail("give the limit width --k K or --arl0 A (one of them)");
      break;
    }
    case chart_family::CUSUM: {
      if (g.references.empty()) {
        return fail("a CUSUM chart needs its reference value, --reference K (see zobekrun monitor --help)");
      }
      if (!one_value(g.references, "--reference", &chart.cusum.k) ||
          !one_value(g.intervals, "--interval", &chart.cusum.h)) {
        return false;
      }
      // The same test as for --k above: equal sides mean that both or neither of --interval and
      // --arl0 were given.
      if (designed == !g.intervals.empty())
        return fail("give the decision interval --interval H or --arl0 A (one of them)");
      break;
    }
    case chart_family::SHEWHART:
      // Unlike the other families, a Shewhart chart with neither option is accepted and keeps the
      // limit chart_of_group set, so only giving both is an error.
      if (designed && g.limit_given) return fail("give the limit --limit C or --arl0 A (one of them)");
      break;
  }
  if (o.asymptotic && chart.family != chart_family::EWMA) {
    return fail("--asymptotic-limits is for the EWMA chart, whose exact limits vary with time");
  }
  if (o.phase1 == 0 && (std::isnan(o.mean) || std::isnan(o.sd))) {
    return fail("give the in-control --mean M and --sd S, or --phase1 N to estimate them from the first N points");
  }
  if (o.input.group != nullptr && o.input.subgroup > 1) {
    return fail("--group NAME makes the subgroups from a column: it takes no --subgroup N");
  }
  if (o.picture.output == nullptr && o.picture.shaped) {
    return fail("--title, --width and --height shape the picture of -o FILE");
  }
  if (o.picture.output != nullptr && o.format != output_format::TEXT) {
    return fail("--format is for the values; -o draws the picture (one or the other)");
  }
  return true;
}

// The text of a number: 10 significant digits, or 17 with --exact.
std::string text_number(double x, bool exact) { return significant_text(x, exact ? 17 : 10); }

// What `estimate` was computed from, in words.
struct in_control {
  monitor_setup setup;  // of the plotted value
  double mean = 0.0;    // of one observation
  double sd = 0.0;      // of one observation
  bool mean_estimated = false;
  bool sd_estimated = false;
  phase1_estimate estimate;  // when either is
};

bool estimate_in_control(const monitor_options& o, const monitor_data& d, in_control& ic) {
  // Counts plotted points, not raw observations, so for grouped data the comparison with --phase1
  // is in subgroups.
  const auto points = static_cast<int64_t>(d.values.size());
  if (o.phase1 > 0) {
    if (o.phase1 > points) {
      std::fprintf(stderr, "zobekrun monitor: --phase1 %lld asks for more points than the data have (%lld)\n",
                   static_cast<long long>(o.phase1), static_cast<long long>(points));
      return false;
    }
    int32_t status = 0;
    if (d.size == 1) {
      // A moving range is the difference of two neighbours, so one observation has none. Subgroups
      // take the other branch, where the spread comes from within each group.
      if (o.phase1 < 2) return fail("--phase1 needs two observations or more (a moving range needs two)");
      status = estimate_individuals(d.values.data(), o.phase1, &ic.estimate);
    } else {
      // Takes the raw observations, because the spread within a group cannot be recovered from the
      // plotted means in d.values.
      status = estimate_subgroups(d.raw.data(), o.phase1, d.size, &ic.estimate);
    }
    // Data without variation are an error only when the standard deviation has to come from them.
    // With --sd given, the same status is let through by the next test and the mean is still used.
    if (status == ARL_ENGINE_UNUSABLE && std::isnan(o.sd)) {
      return fail("the Phase I observations do not vary: no standard deviation to estimate (give --sd S)");
    }
    if (status != MONITOR_OK && status != ARL_ENGINE_UNUSABLE) return fail("the Phase I estimates could not be made");
    // A mean on the command line wins over the estimate, and likewise for the standard deviation.
    // These flags later decide the wording of the headings and whether warn_estimates runs.
    ic.mean_estimated = std::isnan(o.mean);
    ic.sd_estimated = std::isnan(o.sd);
    // The mean's standard error at the standard deviation given, where it is.
    if (!ic.sd_estimated) ic.estimate.mean_se = o.sd / std::sqrt(static_cast<double>(ic.estimate.observations));
  }
  ic.mean = ic.mean_estimated ? ic.estimate.mean : o.mean;
  ic.sd = ic.sd_estimated ? ic.estimate.sd : o.sd;
  ic.setup.mean = ic.mean;
  // The chart runs on plotted values, whose standard deviation shrinks with the group size: 2 for
  // one observation becomes 2 / sqrt(4) = 1 for subgroups of 4. For single observations the
  // divisor is 1. Code that needs the chart's scale must use setup.sd and not ic.sd.
  ic.setup.sd = ic.sd / std::sqrt(static_cast<double>(d.size));
  ic.setup.asymptotic_limits = o.asymptotic;
  // Checked after the division, so it covers given and estimated values alike. The negated
  // comparison also catches NaN.
  if (!(ic.setup.sd > 0.0) || !std::isfinite(ic.setup.sd)) return fail("the standard deviation is out of range");
  return true;
}

// The chart's parameters scaled by f, as the chart run with a standard
// deviation f times the true one appears in the true units.
any_chart scaled(const any_chart& c, double f) {
  // If the chart was set up with standard deviation 2 and the true one is 2.2, f is 1 / 1.1 =
  // 0.909, and a limit at k = 2.7 lies at 2.455 true standard deviations. The weight lambda is not
  // a distance and stays unchanged. The parameters of all three families are scaled without
  // looking at c.family.
  any_chart s = c;
  s.ewma.k *= f;
  s.ewma.barrier *= f;
  s.ewma.head_start *= f;
  s.cusum.k *= f;
  s.cusum.h *= f;
  s.cusum.head_start *= f;
  // Widening could push the limit beyond the largest one allowed, so the product is capped there.
  s.shewhart.limit = std::fmin(s.shewhart.limit * f, SHEWHART_MAX_LIMIT);
  return s;
}

// A run length that could not be computed is replaced by its reason, so the warning around it
// still reads as a sentence.
std::string arl_text(const arl_cell& c) { return c.ok ? significant_text(c.arl, 4) : "(not computed: " + c.why + ")"; }

// The warning of estimated parameters: the in-control ARL if the true mean
// or standard deviation is one standard error from its estimate.
void warn_estimates(arl_evaluator& eval, const any_chart& chart, const arl_cell& arl0, const in_control& ic,
                    const monitor_data& d, int64_t phase1) {
  const phase1_estimate& e = ic.estimate;
  const std::string what = ic.mean_estimated && ic.sd_estimated ? "mean and standard deviation"
                           : ic.mean_estimated                  ? "mean"
                                                                : "standard deviation";
  std::string text = "zobekrun monitor: warning: the in-control " + what + " are estimated from " +
                     std::to_string(phase1) +
                     (d.size == 1 ? " observations" : " subgroups of " + std::to_string(d.size));
  // The sentence is first built in the plural for both estimates. With only one, the first " are "
  // is exchanged for " is ", and 5 is the length of the text taken out.
  if (!ic.mean_estimated || !ic.sd_estimated) text.replace(text.find(" are "), 5, " is ");
  text += " (standard error";
  // The plural "s" completes "standard error" when both numbers follow; with one, a plain space
  // does. The result reads "standard errors 0.2 and 0.14" or "standard error 0.2".
  if (ic.mean_estimated) text += (ic.sd_estimated ? "s " : " ") + significant_text(e.mean_se, 4);
  if (ic.mean_estimated && ic.sd_estimated) text += " and ";
  if (ic.sd_estimated) text += (ic.mean_estimated ? "" : " ") + significant_text(e.sd_se, 4);
  text += "): the chart's in-control ARL of " + arl_text(arl0) + " becomes";
  const int32_t sided = chart_sided(chart);
  if (ic.mean_estimated) {
    // The shift of the plotted value, in its standard deviations.
    double delta = e.mean_se / ic.setup.sd;
    // The run length is taken for a shift toward the side the chart watches, which for a lower
    // chart is a negative one. As an example of the size, a given standard deviation of 2 and 100
    // single observations give a standard error of 0.2 and so a delta of 0.1.
    if (sided == CHART_LOWER) delta = -delta;
    text += " " + arl_text(eval.evaluate(chart, delta)) + " if the true mean is one standard error " +
            (sided == CHART_LOWER   ? "below"
             : sided == CHART_UPPER ? "above"
                                    : "from") +
            " the estimate";
  }
  if (ic.sd_estimated) {
    // The relative error of the standard deviation. With r = 0.1 a true value one standard error
    // above the estimate is 1.1 times it, so the chart is scaled by 1 / 1.1 = 0.909. One below is
    // 0.9 times it, which gives 1 / 0.9 = 1.111.
    const double r = e.sd_se / e.sd;
    text +=
        std::string(ic.mean_estimated ? "," : "") + " " + arl_text(eval.evaluate(scaled(chart, 1.0 / (1.0 + r)), 0.0)) +
        " if the true standard deviation is one standard error (" + significant_text(100.0 * r, 3) +
        " %) above the estimate and " + arl_text(eval.evaluate(scaled(chart, 1.0 / (1.0 - r)), 0.0)) + " if one below";
  }
  text += "\n";
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
}

// The signal column: "", "upper", "lower", "rule 2", "rule 1+2".
std::string signal_word(int32_t s) {
  if (s == 0) return "";
  // The runs rules occupy the bits above the side flags. If any is set, the rules are named and
  // the side is not mentioned.
  const uint32_t rules = static_cast<uint32_t>(s) >> MONITOR_SIGNAL_RULE_SHIFT;
  if (rules != 0) {
    std::string w = "rule ";
    bool first = true;
    // Bit r stands for rule r + 1, so the shifted value 3 gives "rule 1+2" and 10 gives "rule
    // 2+4".
    for (int r = 0; r < 4; ++r) {
      if ((rules & (1u << r)) == 0) continue;
      w += (first ? "" : "+") + std::to_string(r + 1);
      first = false;
    }
    return w;
  }
  // Reached when no rule bit is set. A two-sided CUSUM can have both sums beyond the interval at
  // one point, hence the combined word.
  if ((s & MONITOR_SIGNAL_UPPER) != 0 && (s & MONITOR_SIGNAL_LOWER) != 0) return "upper+lower";
  return (s & MONITOR_SIGNAL_UPPER) != 0 ? "upper" : "lower";
}

// The points of the run.
struct run_points {
  std::vector<double> statistic, a, b;  // EWMA, Shewhart: Z or x, lower, upper limit; CUSUM: S+, S-, h sigma
  std::vector<int32_t> signal;
};

// Runs the chart over all of x and returns the status of monitor_series, which the caller must
// compare with MONITOR_OK before using p. The meaning of a and b depends on the family, so each
// reader of p has to look at the family first.
int32_t run_chart(const any_chart& c, const monitor_setup& setup, const std::vector<double>& x, run_points& p) {
  const size_t n = x.size();
  // All four vectors get their full length first, because monitor_series writes through bare
  // pointers and cannot make them grow.
  p.statistic.assign(n, 0.0);
  p.a.assign(n, 0.0);
  p.b.assign(n, 0.0);
  p.signal.assign(n, 0);
  const auto count = static_cast<int64_t>(n);
  switch (c.family) {
    case chart_family::CUSUM: {
      const int32_t s =
          monitor_series(c.cusum, setup, x.data(), count, p.statistic.data(), p.a.data(), p.signal.data());
      // The CUSUM call has no output for limits. Its decision interval is the same at every point,
      // so the column is filled here in the data's units: h = 5 with a standard deviation of 2
      // gives 10.
      for (double& v : p.b) v = c.cusum.h * setup.sd;
      return s;
    }
    case chart_family::SHEWHART:
      return monitor_series(c.shewhart, setup, x.data(), count, p.statistic.data(), p.a.data(), p.b.data(),
                            p.signal.data());
    // Leaves the switch for the EWMA call below it, which also gives the function a return on its
    // last path.
    case chart_family::EWMA: break;
  }
  return monitor_series(c.ewma, setup, x.data(), count, p.statistic.data(), p.a.data(), p.b.data(), p.signal.data());
}

// The headings of the text and the messages of CSV and JSON: what was
// designed and estimated, each number first on its line.
std::vector<std::string> design_lines(const monitor_options& o, const any_chart& chart, const parameter_design* d,
                                      const arl_cell& arl0, const in_control& ic, const monitor_data& data) {
  std::vector<std::string> lines;
  const chart_parameter solved = solved_parameter(chart.family);
  // d is null when the limit was given on the command line, and the line about the design is then
  // left out.
  if (d != nullptr) {
    lines.push_back(text_number(d->x, o.exact) + "  " + solved.name + ": designed for an in-control ARL of " +
                    significant_text(o.arl0, 10) + " (reached " + significant_text(d->at_value.arl, 10) + ", rel_err " +
                    rel_err_text(d->at_value.rel_err, "unknown") + ")");
  }
  // The run length is computed for constant limits, while the chart by default uses the narrower
  // ones of the first points. The heading says so whenever the two differ.
  const bool exact_limits = chart.family == chart_family::EWMA && !o.asymptotic;
  // A run length that could not be computed shows "missing" in the number's place and its reason
  // in the brackets, so the line keeps its shape.
  lines.push_back(std::string(arl0.ok ? text_number(arl0.arl, o.exact) : "missing") +
                  "  in-control ARL of the chart (accurate engine" + (exact_limits ? ", asymptotic limits" : "") +
                  (arl0.ok ? ", rel_err " + rel_err_text(arl0.rel_err, "unknown") : ": " + arl0.why) + ")");
  const std::string points = data.size == 1 ? "observations" : "subgroups";
  const std::string from = "estimated from the first " + std::to_string(o.phase1) + " " + points;
  lines.push_back(text_number(ic.mean, o.exact) + "  in-control mean, " +
                  (ic.mean_estimated ? from + " (their average)" : std::string("given")));
  lines.push_back(text_number(ic.sd, o.exact) + "  in-control standard deviation of one observation, " +
                  (ic.sd_estimated ? from + (data.size == 1 ? " (average moving range / d2, d2 = 1.128)"
                                                            : " (pooled within-group standard deviation / c4)")
                                   : std::string("given")));
  if (data.size > 1) {
    lines.push_back(text_number(ic.setup.sd, o.exact) +
                    "  standard deviation of a subgroup mean (n = " + std::to_string(data.size) + ")");
  }
  return lines;
}

// The data's own remarks: missing fields, subgroups left out.
void report_input(const monitor_data& d) {
  if (!d.missing.empty()) {
    std::string lines;
    // At most ten line numbers are listed, so a column with thousands of gaps still gives one
    // readable line. The message counts all of them: 12 missing values show ten numbers and ",
    // ...".
    for (size_t i = 0; i < d.missing.size() && i < 10; ++i) lines += (i ? ", " : "") + std::to_string(d.missing[i]);
    if (d.missing.size() > 10) lines += ", ...";
    std::fprintf(stderr, "zobekrun monitor: %zu missing value%s skipped (line%s %s)\n", d.missing.size(),
                 d.missing.size() == 1 ? "" : "s", d.missing.size() == 1 ? "" : "s", lines.c_str());
  }
  if (d.dropped_groups > 0) {
    std::fprintf(stderr, "zobekrun monitor: %lld subgroup%s with a missing value left out\n",
                 static_cast<long long>(d.dropped_groups), d.dropped_groups == 1 ? "" : "s");
  }
  // Observations left at the end that do not fill a subgroup are reported here, so that a run with
  // fewer points than expected is explained.
  if (d.left_over > 0) {
    std::fprintf(stderr, "zobekrun monitor: the last %lld observation%s, short of a whole subgroup, left out\n",
                 static_cast<long long>(d.left_over), d.left_over == 1 ? "" : "s");
  }
}

// The first signal and the count, on standard error; `brief` for a
// picture's subtitle (without the side and the Phase I remark).
std::string signal_summary(const monitor_data& d, const run_points& p, int64_t phase1, bool brief = false) {
  const auto n = static_cast<int64_t>(p.signal.size());
  // The position of the first signal among the plotted points, counted from 0 and negative when
  // there is none. It is not the number the user sees, which is looked up in d.index below.
  const int64_t first = first_signal(p.signal.data(), n);
  int64_t count = 0;
  for (int32_t s : p.signal) count += s != 0 ? 1 : 0;
  const std::string unit = d.size == 1 ? "point" : "subgroup";
  if (first < 0) return "no signal in " + std::to_string(n) + " " + unit + "s";
  std::string text = "first signal at " + unit + " " + std::to_string(d.index[static_cast<size_t>(first)]);
  if (!brief) text += " (" + signal_word(p.signal[static_cast<size_t>(first)]) + ")";
  if (phase1 > 0 && first < phase1) {
    text += brief ? " (Phase I)" : ", in Phase I: the estimates may be those of a process out of control";
  }
  text += "; " + std::to_string(count) + " signal" + (count == 1 ? "" : "s") + " in " + std::to_string(n) + " " + unit +
          "s";
  return text;
}

int write_text(const monitor_options& o, const any_chart& chart, const std::vector<std::string>& lines,
               const monitor_data& d, const run_points& p) {
  std::printf("%s chart (%s), %s, run on %zu %s%s\n", family_title(chart.family), shape_words(chart).c_str(),
              parameter_words(chart).c_str(), d.values.size(), d.size == 1 ? "observations" : "subgroup means",
              d.column.empty() ? "" : (" of " + escaped_text(d.column)).c_str());
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  if (chart.family == chart_family::EWMA) {
    std::printf("(limits: %s)\n", o.asymptotic ? "asymptotic, mean +- k sigma sqrt(lambda/(2 - lambda))"
                                               : "exact, mean +- k sigma sqrt(lambda/(2 - lambda)) "
                                                 "sqrt(1 - (1 - lambda)^(2t))");
  }
  std::printf("\n");
  // 17 digits with a sign, a point and an exponent such as e-100 take 24 characters. The width is
  // a minimum for printf, so a longer number moves its row to the right and is not cut.
  const int w = o.exact ? 24 : 12;
  const bool cusum = chart.family == chart_family::CUSUM;
  std::printf("%8s  %*s  %*s  %*s  %*s  %s\n", "index", w, d.size == 1 ? "value" : "mean", w,
              cusum ? "upper" : "statistic", w, cusum ? "lower" : "lower_limit", w, cusum ? "limit" : "upper_limit",
              "signal");
  // A limit or side the chart does not have arrives as NaN and is shown as a dash, so that the
  // columns stay aligned.
  const auto cell = [&](double x) { return std::isnan(x) ? std::string("-") : text_number(x, o.exact); };
  for (size_t i = 0; i < d.values.size(); ++i) {
    // The signal is printed with its separator or not at all, so a row without one has no trailing
    // blanks.
    const std::string signal = signal_word(p.signal[i]);
    std::printf("%8lld  %*s  %*s  %*s  %*s%s%s\n", static_cast<long long>(d.index[i]), w, cell(d.values[i]).c_str(), w,
                cell(p.statistic[i]).c_str(), w, cell(p.a[i]).c_str(), w, cell(p.b[i]).c_str(),
                signal.empty() ? "" : "  ", signal.c_str());
  }
  return 0;
}

void write_records(const monitor_options& o, const any_chart& chart, const monitor_data& d, const run_points& p) {
  const bool cusum = chart.family == chart_family::CUSUM;
  std::vector<output_column> columns = {{"index", column_kind::INTEGER}, {"value", column_kind::NUMBER}};
  // The columns for a, b and the statistic change their names with the family, but their number
  // and order do not. The loop below can therefore push the same six values for each chart.
  if (cusum) {
    columns.insert(columns.end(),
                   {{"upper", column_kind::NUMBER}, {"lower", column_kind::NUMBER}, {"limit", column_kind::NUMBER}});
  } else {
    columns.insert(columns.end(), {{"statistic", column_kind::NUMBER},
                                   {"lower_limit", column_kind::NUMBER},
                                   {"upper_limit", column_kind::NUMBER}});
  }
  columns.push_back({"signal", column_kind::TEXT});
  record_output out(stdout, o.format, std::move(columns), o.na);
  // NUMBER_SHORTEST asks for the fewest digits that read back to the same value, so the default
  // loses nothing in a file meant for other programs.
  const int digits = o.exact ? 17 : NUMBER_SHORTEST;
  for (size_t i = 0; i < d.values.size(); ++i) {
    // The values must be pushed in the order in which the columns were declared, since no name
    // goes with them.
    out.integer(d.index[i]);
    out.number(d.values[i], digits);
    out.number(p.statistic[i], digits);
    out.number(p.a[i], digits);
    out.number(p.b[i], digits);
    out.text(signal_word(p.signal[i]));
  }
  out.finish();
}

int write_chart_picture(const monitor_options& o, picture_type type, const any_chart& chart, const monitor_data& d,
                        const run_points& p, const in_control& ic, const arl_cell& arl0, const std::string& summary) {
  monitor_picture_data pd;
  const family_traits& t = traits_of(chart.family);
  // "EWMA chart, λ = 0.1, k = 2.701 (two-sided, ARL₀ = 370)", "Shewhart
  // chart, c = 3, rules 1234 (ARL₀ = 91.75)".
  std::string title = std::string(family_title(chart.family)) + " chart";
  // The parameters and their symbols come from the family's traits, so the title needs no case for
  // each chart. Four digits keep it short even for a designed limit.
  for (size_t i = 0; i < t.parameter_count; ++i) {
    title += std::string(", ") + t.parameters[i].symbol + " = " + significant_text(parameter_value(chart, i), 4);
  }
  if (chart.family == chart_family::SHEWHART) title += ", rules " + chart_rules_text(chart);
  // Collects the remarks for the brackets, each present only if it applies. Joining them
  // afterwards puts " (" before the first and ", " before the others, and a chart without remarks
  // gets no brackets.
  std::vector<std::string> shape;
  if (t.has_sides) {
    const int32_t sided = chart_sided(chart);
    shape.emplace_back(sided == CHART_UPPER ? "upper" : sided == CHART_LOWER ? "lower" : "two-sided");
  }
  double barrier = 0.0;
  if (chart_barrier(chart, &barrier)) shape.push_back("barrier " + significant_text(barrier, 4));
  if (chart_head_start(chart) != 0.0) shape.push_back("head start " + significant_text(chart_head_start(chart), 4));
  if (arl0.ok) shape.push_back("ARL₀ = " + significant_text(arl0.arl, 4));
  for (size_t i = 0; i < shape.size(); ++i) title += (i == 0 ? " (" : ", ") + shape[i];
  if (!shape.empty()) title += ")";
  // A title from the command line replaces the built one entirely.
  pd.title = o.picture.title != nullptr ? o.picture.title : title;
  // "mean 10.15, sd 1.984 (from the first 100 points); first signal at point
  // 108; 53 signals in 160 points".
  const std::string unit = d.size == 1 ? "point" : "subgroup";
  // One estimated number is enough for the wording "from the first ...", even if the other one was
  // given.
  const std::string how =
      ic.mean_estimated || ic.sd_estimated ? "from the first " + std::to_string(o.phase1) + " " + unit + "s" : "given";
  pd.subtitle = "mean " + significant_text(ic.mean, 5) + ", sd " + significant_text(ic.sd, 5) + " (" + how +
                (d.size > 1 ? ", means of " + std::to_string(d.size) : "") + "); " + summary;
  pd.unit = unit;
  pd.x_label = d.size == 1 ? "observation" : "subgroup";
  const std::string of = d.column.empty() ? "" : " (" + d.column + ")";
  pd.y_label = chart.family == chart_family::EWMA    ? "EWMA of the observations" + of
               : chart.family == chart_family::CUSUM ? "cumulative sums S⁺, −S⁻" + of
                                                     : (d.size == 1 ? "observation" : "subgroup mean") + of;
  pd.cusum = chart.family == chart_family::CUSUM;
  for (int64_t i : d.index) pd.x.push_back(static_cast<double>(i));
  pd.statistic = p.statistic;
  pd.signal = p.signal;
  if (pd.cusum) {
    pd.statistic.clear();
    // For a lower-sided chart the upper sum is replaced by NaN at each point, so that no S+ values
    // are handed to the picture. The vector keeps its length and still matches pd.x and pd.signal.
    for (size_t i = 0; i < p.statistic.size(); ++i)
      pd.statistic.push_back(chart.cusum.sided == CHART_LOWER ? NONE : p.statistic[i]);
    pd.lower = p.a;
    pd.upper_limit = p.b;
    // A CUSUM is drawn around zero because its sums are already deviations from the mean. The
    // other charts are centred on the in-control mean in the data's units.
    pd.centre = 0.0;
  } else {
    pd.lower_limit = p.a;
    pd.upper_limit = p.b;
    pd.centre = ic.mean;
  }
  pd.phase1 = static_cast<size_t>(o.phase1);
  const plot_figure figure = monitor_figure(pd, o.picture.width, o.picture.height);
  if (write_picture(COMMAND, o.picture, type, svg_picture(figure)) != 0) return 1;
  // When the picture goes to standard output, finish_output decides the exit status, so a failed
  // write there can still be reported. For a file, write_picture has already given its verdict.
  return std::strcmp(o.picture.output, "-") == 0 ? finish_output("zobekrun monitor", 0) : 0;
}

}  // namespace

// Each step needs the one before it: options, data, a designed limit, the in-control values, the
// run and then the output. Nothing goes to standard output until the chart has been run, so a
// failure on the way leaves it empty.
int cmd_monitor(int argc, char** argv) {
  monitor_options o;
  any_chart chart;
  if (!parse_monitor_options(argc, argv, o, chart)) return 1;
  if (o.help) {
    usage(stdout);
    return 0;
  }
  picture_type type = picture_type::SVG;
  // The suffix is checked before any data are read, so an unknown picture type is refused without
  // first waiting for standard input.
  if (o.picture.output != nullptr && !picture_type_of(COMMAND, o.picture.output, &type)) return 1;

  monitor_data data;
  std::string why;
  if (!read_monitor_data(o.input, data, why)) {
    std::fprintf(stderr, "zobekrun monitor: %s\n", why.c_str());
    return 1;
  }
  // Called before the test for empty data, so that a column in which all fields are missing is
  // explained before the error.
  report_input(data);
  if (data.values.empty()) {
    (void)fail("no observations to monitor");
    return 1;
  }

  arl_evaluator eval(arl_rule::ACCURATE, o.group.shape.accuracy, nullptr);
  parameter_design design;
  // The design works in units of standard deviations and so needs neither the mean nor the data.
  // It has to be stored in the chart before the run and before the run length below is evaluated.
  if (o.arl0 > 0.0) {
    design = design_for_arl0(eval, chart, o.arl0);
    if (!design.found) {
      std::fprintf(stderr, "zobekrun monitor: no design for an in-control ARL of %s: %s\n",
                   significant_text(o.arl0, 10).c_str(), design.why.c_str());
      return 1;
    }
    set_solved(chart, design.x);
  }
  in_control ic;
  if (!estimate_in_control(o, data, ic)) return 1;
  run_points p;
  if (run_chart(chart, ic.setup, data.values, p) != MONITOR_OK) {
    std::fprintf(stderr, "zobekrun monitor: the chart %s cannot be run: a parameter is outside its domain (%s)\n",
                 chart_title(chart).c_str(),
                 chart.family == chart_family::CUSUM ? "0 <= head start < h" : "|head start| <= k");
    return 1;
  }
  // Evaluated at shift 0 for the final chart, designed or given. The headings, the warning and the
  // picture's title share this one result.
  const arl_cell arl0 = eval.evaluate(chart, 0.0);
  const std::vector<std::string> lines = design_lines(o, chart, o.arl0 > 0.0 ? &design : nullptr, arl0, ic, data);
  if ((ic.mean_estimated || ic.sd_estimated) && !o.quiet) warn_estimates(eval, chart, arl0, ic, data, o.phase1);
  // The full form for standard error, with the side of the first signal. The picture gets its own
  // brief form as a subtitle.
  const std::string summary = signal_summary(data, p, o.phase1);
  int status = 0;
  if (o.picture.output != nullptr) {
    // The picture takes the place of the text on standard output, so the headings go to standard
    // error, as they do for CSV and JSON.
    for (const std::string& l : lines) std::fprintf(stderr, "zobekrun monitor: %s\n", l.c_str());
    status = write_chart_picture(o, type, chart, data, p, ic, arl0, signal_summary(data, p, o.phase1, true));
  } else if (o.format == output_format::TEXT) {
    status = write_text(o, chart, lines, data, p);
  } else {
    for (const std::string& l : lines) std::fprintf(stderr, "zobekrun monitor: %s\n", l.c_str());
    write_records(o, chart, data, p);
  }
  // Flushed first, so that the summary follows the rows when both streams go to the same terminal.
  // Signals do not change the status: it is that of the output alone.
  std::fflush(stdout);
  std::fprintf(stderr, "zobekrun monitor: %s\n", summary.c_str());
  return status;
}

}  // namespace zbk::cli
