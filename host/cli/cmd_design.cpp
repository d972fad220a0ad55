// zobekrun design: the limit width k of an EWMA chart for a target in-control
// run length, for given weights, or the weight that signals a given shift
// soonest (design_search.h).
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/design_search.h"
#include "host/cli/module_locator.h"
#include "host/cli/output_check.h"
#include "host/cli/profile.h"
#include "host/cli/progress_line.h"
#include "host/cli/record_output.h"

namespace zbk::cli {

namespace {

// Help text, sent to stdout with exit status 0 by cmd_design. The exit statuses in its last lines
// have to agree with design_status::code() and with the 2 that cmd_design returns when parsing
// fails.
void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun design --arl0 A --lambda L[,L...] [--format text|csv|json] [--rule accurate|24]\n"
      "                       [--accuracy EPS] [--subgroup N] [--sample-interval T] [--exact] [--time-limit S]\n"
      "       zobekrun design --arl0 A --optimal-for DELTA [--lambda-range A:B] [...]\n"
      "       zobekrun design --quantile ALPHA --rl0-quantile N --lambda L[,L...] [...]\n"
      "       zobekrun design --chart cusum --arl0 A --reference K[,K...] [--sided upper|lower|two] [...]\n"
      "       zobekrun design --chart cusum --arl0 A --optimal-for DELTA [--reference-range A:B] [...]\n"
      "       zobekrun design --chart shewhart --rules R --arl0 A [...]\n"
      "\n"
      "How wide must the limits be? For each weight L, the limit width k (in\n"
      "asymptotic standard deviations) of the EWMA chart (two-sided unless --sided\n"
      "says otherwise) whose in-control average run length is A, found to within\n"
      "1e-12 in k (secant steps from a start near the root, or TOMS 748 in a\n"
      "bracket), with the run length reached, its accuracy and the\n"
      "nodes of the rule. For example, the limits of three charts with an\n"
      "in-control run length of 370, and the weight best at detecting a shift\n"
      "of one standard deviation:\n"
      "\n"
      "  zobekrun design --arl0 370 --lambda 0.05,0.1,0.2\n"
      "  zobekrun design --arl0 370 --optimal-for 1\n"
      "\n"
      "With --optimal-for DELTA: the weight in the range (default 0.01:1) whose\n"
      "design with in-control run length A has the shortest run length at the\n"
      "shift DELTA (Brent's minimiser), its k and both run lengths, in one row;\n"
      "the weight is given to 8 significant digits (what the minimiser resolves)\n"
      "and the design made at that value. With --quantile ALPHA --rl0-quantile N:\n"
      "the k with P(RL <= N) = ALPHA in control, the widest limits whose\n"
      "ALPHA-quantile of the in-control run length is N, found by bisection on\n"
      "the quantile, with the probability reached and its absolute accuracy\n"
      "(abs_err).\n"
      "\n"
      "With --chart cusum the same for the CUSUM chart (upper unless --sided\n"
      "says otherwise): for each reference value K the decision interval h whose\n"
      "in-control run length is A; with --optimal-for DELTA the reference value\n"
      "in the range (default 0.05:3) whose design signals the shift DELTA\n"
      "soonest, and its h. With --chart shewhart: the limit c of the chart with\n"
      "the runs rules R whose in-control run length is A.\n"
      "\n"
      "CSV and JSON: one record per design, the columns chart,sided, the chart's\n"
      "parameters and shape, subgroup, arl0 (the in-control run length reached),\n"
      "ats0 (with --sample-interval), arl0_rel_err, then for the --optimal-for\n"
      "design delta (the shift), arl (the run length there), ats, rel_err (empty\n"
      "for the other designs), nodes, rule and status (ok, or why no design was\n"
      "found, with its solved parameter empty); for --quantile subgroup, alpha,\n"
      "rl0_quantile, probability, abs_err, nodes, rule, status.\n"
      "\n"
      "A point where the engine gives no value does not end a search: it goes on\n"
      "around it. Each design takes at most 400 evaluations; on a terminal a\n"
      "progress line on standard error counts them, and an interrupt (Ctrl-C)\n"
      "stops the search, keeping the designs found.\n"
      "\n"
      "options:\n"
      "  --arl0 A        the in-control average run length (above 1)\n"
      "  --quantile ALPHA  with --rl0-quantile: the level of the run-length\n"
      "                  quantile (0 < ALPHA < 1)\n"
      "  --rl0-quantile N  the in-control ALPHA-quantile of the run length, in\n"
      "                  samples (1 to 67108864); --rl0 N is its earlier name\n"
      "  --lambda L[,L...]  the weights (0 < L <= 1; repeatable)\n"
      "  --optimal-for DELTA  the shift to signal soonest (above 0, up to 1024)\n"
      "  --lambda-range A:B   the weights searched by --optimal-for\n"
      "  --chart F       the chart: ewma (default), cusum or shewhart\n"
      "  --reference K[,K...]  CUSUM: the reference values (0 <= K <= 1024; about\n"
      "                  half the shift to detect; repeatable)\n"
      "  --reference-range A:B  CUSUM: the reference values searched by\n"
      "                  --optimal-for (default 0.05:3)\n"
      "  --rules R       Shewhart: the runs rules as digits, any of 1234 (default 1)\n"
      "  --rule R        accurate (default: the accurate engine) or 24 (the\n"
      "                  module's 24-node rule, EWMAARL, the two-sided zero-state\n"
      "                  chart alone; its accuracy measured by the engine)\n"
      "  --quiet         no warning of 24-node values off by more than 1e-6\n"
      "  --exact         17 significant digits (default: 10 in text, the shortest\n"
      "                  that read back in CSV and JSON)\n"
      "  --time-limit S  give up a search still running after S seconds\n",
      out);
  // The blocks from here on are string constants defined elsewhere and carry on the option list
  // above, so that literal must end with a newline or the first of them would run into the
  // --time-limit entry.
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(SAMPLING_OPTION_HELP, out);
  std::fputs(FORMAT_OPTION_HELP, out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs("\n", out);
  std::fputs(TERMS_HELP, out);
  std::fputs(
      "\nexit status: 0 every design found, 1 some design not found, 2 a usage error,\n"
      "130 stopped by an interrupt\n",
      out);
}

// Filled through the void pointers of the option table in parse_design_options, so the type of
// each field must be the one its take_ function casts to. The "not given" values lie outside what
// the options accept, which is why no separate flags are kept.
struct design_options {
  profile_options common;
  // Zero can be typed and gets its own message in parse_design_options, so "not given" has to be
  // negative here, unlike the fields below whose parsers refuse 0.
  double optimal_for = -1.0;  // below 0: not given
  optimised_ranges ranges;    // --lambda-range, --reference-range
  double quantile = 0.0;      // 0: not given
  int64_t rl0 = 0;            // 0: not given
  double time_limit = 0.0;    // seconds; 0: none
  // The end of the time limit, counted from the start of the searches.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// The bound is spelled out again in RL0_NEEDS and in the help text; a change here needs the same
// change in both.
constexpr long long MAX_RL0 = 1LL << 26;  // 67108864
constexpr const char* RL0_NEEDS = "a whole number of samples from 1 to 67108864";

// A level strictly between 0 and 1 (`target` a double*).
bool take_level(const char* value, void* target) {
  // Parsed into a local first, so a refused value leaves the target as it was. The range test is
  // written as a negated conjunction so that a NaN, for which both comparisons are false, is
  // refused too.
  double a = 0.0;
  if (!read_decimal(value, a) || !(a > 0.0 && a < 1.0)) return false;
  *static_cast<double*>(target) = a;
  return true;
}

// A whole number from 1 to MAX_RL0 (`target` an int64_t*).
bool take_rl0(const char* value, void* target) {
  char* end = nullptr;
  // strtoll saturates on overflow, and the saturated value is above MAX_RL0, so it is refused by
  // the range test without a look at errno. For "100x" the end pointer stops at the x, and for an
  // empty argument it stays at the start; both are refused.
  const long long v = std::strtoll(value, &end, 10);
  if (end == value || *end != '\0' || v < 1 || v > MAX_RL0) return false;
  *static_cast<int64_t*>(target) = v;
  return true;
}

// A positive number of seconds, at most a year (`target` a double*).
bool take_seconds(const char* value, void* target) {
  double s = 0.0;
  // The upper bound also keeps the conversion to clock ticks in cmd_design within range: a year is
  // about 3.2e16 nanoseconds, while a signed 64-bit count reaches about 9.2e18.
  if (!read_decimal(value, s) || !(s > 0.0 && s <= 31536000.0)) return false;
  *static_cast<double*>(target) = s;
  return true;
}

// Builds the option table, parses, then checks the combinations of options. On false a message has
// been given or the parser refused the line, and the caller exits with 2. On true either help was
// asked for, or exactly one target is set: the quantile pair, or a positive --arl0.
bool parse_design_options(int argc, char** argv, design_options& o) {
  profile_options& c = o.common;
  // The entries keep pointers into o, so o has to stay in place until parse_command_line has run.
  std::vector<cli_option> options = {
      {"--help", &c.help, true},
      {"-h", &c.help, true},
      {"--exact", &c.exact},
      {"--arl0", nullptr, false, take_target_arl, &c.arl0, TARGET_ARL_NEEDS},
      {"--quantile", nullptr, false, take_level, &o.quantile, "a level ALPHA with 0 < ALPHA < 1"},
      {"--rl0-quantile", nullptr, false, take_rl0, &o.rl0, RL0_NEEDS},
      {"--rl0", nullptr, false, take_rl0, &o.rl0, RL0_NEEDS},  // the earlier name of --rl0-quantile
      {"--optimal-for", nullptr, false, take_shift, &o.optimal_for, SHIFT_NEEDS},
  };
  const std::vector<cli_option> ranges = optimised_range_entries(o.ranges);
  options.insert(options.end(), ranges.begin(), ranges.end());
  options.insert(options.end(), {
                                    {"--rule", nullptr, false, take_rule, &c.rule, RULE_NEEDS},
                                    {"--quiet", &c.quiet},
                                    {"--format", nullptr, false, take_format, &c.format, FORMAT_NEEDS},
                                    {"--na", nullptr, false, take_missing_text, &c.na, MISSING_TEXT_NEEDS},
                                    {"--time-limit", nullptr, false, take_seconds, &o.time_limit,
                                     "a number of seconds above 0, at most 31536000 (a year)"},
                                    module_path_option(&c.module),
                                });
  const auto sampling = sampling_option_entries(&c.sampling);
  options.insert(options.end(), sampling.begin(), sampling.end());
  // The chart family must be known before the table is complete, because the entries added below
  // depend on line.families[0]. That is why the command line is scanned here, ahead of the real
  // parse.
  const chart_command_line line = split_chart_groups(argc, argv);
  // Everything below works with the first group and the first family alone, so further charts are
  // refused rather than dropped silently.
  if (!line.charts.empty()) {
    std::fputs("zobekrun design: one --chart at a time (profile and plot compare charts)\n", stderr);
    return false;
  }
  const std::vector<cli_option> chart = chart_group_entries(c.groups[0], line.families[0], false, true);
  options.insert(options.end(), chart.begin(), chart.end());
  const command_syntax syntax{"design", options, dashed_word, 0, "design takes no arguments, only options"};
  if (!parse_command_line(argc, argv, syntax, c.arguments)) return false;
  // Returned before the checks on required options, so that "design --help" alone is not refused
  // for want of --arl0.
  if (c.help) return true;
  if (!finish_chart_options("design", c)) return false;
  const chart_group& g = c.groups[0];
  // k and h are what the search solves for, so a value given for either would contradict it. The
  // message is worded for whichever list is filled, k being looked at first.
  if (!g.ks.empty() || !g.intervals.empty()) {
    const bool ewma = !g.ks.empty();
    std::fprintf(stderr,
                 "zobekrun design: design finds %s: it takes no %s (zobekrun profile %s gives the run lengths of a "
                 "design by both parameters)\n",
                 ewma ? "k" : "h", ewma ? "--k" : "--interval",
                 ewma ? "--lambda L --k K" : "--reference K --interval H");
    return false;
  }
  // A null result marks a family with no parameter to optimise or list, which is the Shewhart
  // chart here. The later checks for missing weights or reference values use the same null test to
  // exempt it.
  const char* optimised_by = optimised_usage(g.family);
  if (optimised_by == nullptr) {
    if (o.optimal_for >= 0.0) {
      std::fputs(
          "zobekrun design: a Shewhart chart has no parameter to optimise for a shift: --optimal-for is for "
          "--chart ewma and cusum\n",
          stderr);
      return false;
    }
    if (g.limit_given) {
      std::fputs("zobekrun design: a Shewhart design finds the limit c: it takes no --limit\n", stderr);
      return false;
    }
  }
  // Each side is true when its option was given, so the two differ exactly when one stands without
  // the other: --quantile 0.5 alone gives true against false and is refused.
  if ((o.quantile > 0.0) != (o.rl0 > 0)) {
    std::fputs("zobekrun design: --quantile ALPHA and --rl0-quantile N go together (see zobekrun design --help)\n",
               stderr);
    return false;
  }
  if (o.quantile > 0.0) {
    // Only the first clash in this order is named; with both --arl0 and --optimal-for present, the
    // message speaks of --arl0.
    const char* clash = c.arl0 > 0.0                  ? "--arl0"
                        : o.optimal_for >= 0.0        ? "--optimal-for"
                        : c.rule == arl_rule::RULE_24 ? "--rule 24"
                                                      : nullptr;
    if (clash != nullptr) {
      std::fprintf(stderr, "zobekrun design: --quantile with --rl0-quantile takes no %s (the target is the quantile)\n",
                   clash);
      return false;
    }
    // A quantile design has no optimising mode, so a family with an optimised parameter must be
    // given at least one value, or there would be nothing to solve.
    if (optimised_by != nullptr && optimised_values(g).empty()) {
      std::fprintf(stderr, "zobekrun design: --quantile needs %s (see zobekrun design --help)\n", optimised_by);
      return false;
    }
    // Leaves before the --arl0 checks, which would otherwise demand a target that was refused just
    // above.
    return true;
  }
  if (!(c.arl0 > 0.0)) {
    std::fputs("zobekrun design: --arl0 A is needed (see zobekrun design --help)\n", stderr);
    return false;
  }
  // An option not given is -1, so only a typed zero gets here. It would pass the >= 0 test in
  // cmd_design as a real shift.
  if (o.optimal_for == 0.0) {
    std::fputs(
        "zobekrun design: --optimal-for needs a shift above 0, up to 1024, not 0 (at 0 every design has the run "
        "length A)\n",
        stderr);
    return false;
  }
  // Listed values and --optimal-for may be given together: cmd_design then prints the table of the
  // listed designs first and the optimum after it.
  if (optimised_by != nullptr && optimised_values(g).empty() && o.optimal_for < 0.0) {
    std::fprintf(stderr, "zobekrun design: give %s or --optimal-for DELTA (see zobekrun design --help)\n",
                 optimised_by);
    return false;
  }
  return true;
}

// Adapter from the plain function pointer in search_limits to the object. The context must be the
// progress_line that command_limits stores beside it, since the cast cannot be checked.
void show_progress(void* line, long long evaluations) { static_cast<progress_line*>(line)->update(evaluations); }

// An interrupt asks the search to stop before its next evaluation; a second
// one ends the program as it would without the handler.
volatile std::sig_atomic_t interrupted = 0;

extern "C" {
// Does only what a signal handler may do: it sets a volatile sig_atomic_t flag and resets the
// disposition of its own signal. The search reads the flag through limits.stop. C linkage is given
// because std::signal takes a C handler.
static void design_on_interrupt(int) {
  interrupted = 1;
  (void)std::signal(SIGINT, SIG_DFL);
}
}

// The handler while the searches run, the previous disposition after.
class interrupt_scope {
 public:
  interrupt_scope() : previous_(std::signal(SIGINT, design_on_interrupt)) {}
  // A failed std::signal returns SIG_ERR, which is not a handler that can be put back, so the
  // default is restored in that case.
  ~interrupt_scope() { (void)std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
  // A copy would restore the old disposition when it was destroyed, while the original was still
  // meant to hold the handler.
  interrupt_scope(const interrupt_scope&) = delete;
  interrupt_scope& operator=(const interrupt_scope&) = delete;

 private:
  void (*previous_)(int);
};

// The limits of every search of the command: the deadline of --time-limit,
// the interrupt flag and the progress line.
search_limits command_limits(const design_options& o, progress_line& progress) {
  // The result points at the progress line and at the interrupt flag, so the progress line must
  // outlive each search that uses it. The deadline is copied, so cmd_design has to set it before
  // calling this. It is one point in time for the whole command: with 10 seconds and three
  // weights, the third search has only what the first two left over.
  search_limits limits;
  limits.seconds = o.time_limit;
  limits.deadline = o.deadline;
  limits.stop = &interrupted;
  limits.progress = show_progress;
  limits.progress_context = &progress;
  return limits;
}

// The outcome of one command: 0 every design found, 1 some not, 130 stopped.
struct design_status {
  bool all_found = true;
  bool stopped = false;
  // An interrupt wins over a design not found. report_not_found clears all_found for a stopped
  // design as well, so testing in the other order would return 1 after Ctrl-C.
  int code() const { return stopped ? 130 : all_found ? 0 : 1; }
};

// The designs of the command: one per weight (EWMA) or reference value
// (CUSUM), the optimised parameter set; the one chart of a Shewhart design.
std::vector<any_chart> designs_to_find(const profile_options& c) {
  // The parsed chart serves as a template: each design copies it, with its shape and sides, and
  // replaces only the optimised parameter. The list is empty when --optimal-for was given without
  // values, and cmd_design then skips the table of listed designs.
  const chart_group& g = c.groups[0];
  std::vector<any_chart> designs;
  if (optimised_parameter(g.family).name == nullptr) return {c.charts[0]};
  for (double x : optimised_values(g)) {
    any_chart s = c.charts[0];
    set_optimised(s, x);
    designs.push_back(s);
  }
  return designs;
}

// The design's first column: the optimised parameter (12 wide, 10 digits),
// or the rules of a Shewhart chart.
std::string first_column(const any_chart& s) {
  // The longest ordinary weight fills the column exactly: 1/3 prints as 0.3333333333, which is 12
  // characters, while 0.1 is padded on the left to the same width.
  char text[64];
  if (optimised_parameter(s.family).name == nullptr) {
    std::snprintf(text, sizeof text, "%12s", chart_rules_text(s).c_str());
  } else {
    std::snprintf(text, sizeof text, "%12.10g", optimised_value(s));
  }
  return text;
}

// Its heading.
const char* first_heading(chart_family f) {
  const chart_parameter p = optimised_parameter(f);
  return p.name != nullptr ? p.name : "rules";
}

// Reports a design not found on standard error.
void report_not_found(design_status& status, const any_chart& s, const parameter_design& d) {
  // stdout is buffered and stderr normally is not, so the rows already printed are pushed out
  // first. Otherwise the message could appear ahead of them when both go to one terminal or file.
  std::fflush(stdout);
  const chart_parameter p = optimised_parameter(s.family);
  if (p.name != nullptr) {
    std::fprintf(stderr, "zobekrun design: %s = %.10g: %s\n", p.name, optimised_value(s), d.why.c_str());
  } else {
    std::fprintf(stderr, "zobekrun design: rules %s: %s\n", chart_rules_text(s).c_str(), d.why.c_str());
  }
  status.all_found = false;
  // Once set, stopped stays set, and the loops over designs test it before starting the next
  // search.
  status.stopped = status.stopped || d.stopped;
}

// The column of the family's solved parameter in the records ("k", "h",
// "limit"): missing in the record of a design not found.
const char* solved_column(chart_family f) {
  // The column name is looked up by solved_index in the family's traits, so the records follow the
  // traits table and need no case for each family here.
  const family_traits& t = traits_of(f);
  return t.parameters[t.solved_index].column;
}

// The status column of a design: "ok", or why it was not found.
std::string design_status_word(const parameter_design& d) {
  // The order matters: a found design may carry a status of its own from the evaluation, which is
  // then written in place of "ok", and a stopped search is reported as "stopped" rather than with
  // its reason.
  if (d.found) return d.at_value.status.empty() ? STATUS_OK : d.at_value.status;
  if (d.stopped) return "stopped";
  return "missing: " + d.why;
}

// The output of the designs: the text tables, or one record per design.
class design_output {
 public:
  // Keeps a reference to the options, which must outlive this object, but a copy of the chart.
  // start() comes before any record and finish() after the last. In text mode records_ stays null,
  // so the two record methods may be called only when text() is false.
  design_output(const design_options& o, const any_chart& base) : o_(o), base_(base) {}

  // The records' columns: the chart's, then for --arl0 designs
  //   subgroup, arl0, ats0, arl0_rel_err, delta, arl, ats, rel_err, nodes, rule, status
  // (ats0 and ats with --sample-interval; delta, arl, ats and rel_err of an
  // --optimal-for design: the shift and the run length there), for quantile
  // designs
  //   subgroup, alpha, rl0_quantile, probability, abs_err, nodes, rule, status
  void start() {
    // Cells are written by position, so the order of the columns pushed here must match, call for
    // call, the order in arl0_record or quantile_record followed by finish_record. A column added
    // in one place needs its cell in the other.
    const profile_options& c = o_.common;
    if (c.format == output_format::TEXT) return;
    std::vector<output_column> columns;
    // The names of the chart's columns are kept because write_chart_fields needs them for each
    // record, after the column list itself has been moved into the record_output.
    chart_columns_ = add_chart_columns(columns, {base_});
    columns.push_back({"subgroup", column_kind::INTEGER});
    const bool time = c.sampling.has_time();
    if (o_.quantile > 0.0) {
      columns.push_back({"alpha", column_kind::NUMBER});
      columns.push_back({"rl0_quantile", column_kind::INTEGER});
      columns.push_back({"probability", column_kind::NUMBER});
      columns.push_back({"abs_err", column_kind::NUMBER});
    } else {
      columns.push_back({"arl0", column_kind::NUMBER});
      if (time) columns.push_back({"ats0", column_kind::NUMBER});
      columns.push_back({"arl0_rel_err", column_kind::NUMBER});
      columns.push_back({"delta", column_kind::NUMBER});
      columns.push_back({"arl", column_kind::NUMBER});
      if (time) columns.push_back({"ats", column_kind::NUMBER});
      columns.push_back({"rel_err", column_kind::NUMBER});
    }
    columns.push_back({"nodes", column_kind::INTEGER});
    columns.push_back({"rule", column_kind::TEXT});
    columns.push_back({"status", column_kind::TEXT});
    records_ = std::make_unique<record_output>(stdout, c.format, std::move(columns), c.na);
  }
  bool text() const { return o_.common.format == output_format::TEXT; }

  // One --arl0 design (found or not), or an --optimal-for one with the
  // shift and its run length.
  void arl0_record(const any_chart& s, const parameter_design& d, const arl_cell* at_shift = nullptr) {
    record_output& r = *records_;
    const profile_options& c = o_.common;
    // Seventeen significant digits identify any double exactly. The accuracies below stay at the
    // shortest form even with --exact.
    const int digits = c.exact ? 17 : NUMBER_SHORTEST;
    any_chart chart = s;
    // d.x is a solution only when the design was found; otherwise the solved column is named to
    // write_chart_fields so that it is left empty.
    if (d.found) set_solved(chart, d.x);
    write_chart_fields(r, chart, chart_columns_, d.found ? nullptr : solved_column(s.family));
    r.integer(c.sampling.subgroup);
    const arl_cell& a = d.at_value;
    number_or_missing(d.found && a.ok, a.arl, digits);
    if (c.sampling.has_time()) number_or_missing(d.found && a.ok, time_to_signal(a.arl, c.sampling), digits);
    number_or_missing(d.found && a.ok, a.rel_err, NUMBER_SHORTEST);
    // The shift's cells depend on at_shift alone and not on d.found, so the record of a failed
    // optimum still shows which shift was asked for, with the run length there if one was
    // obtained.
    if (at_shift != nullptr) {
      r.number(o_.optimal_for);
      number_or_missing(at_shift->ok, at_shift->arl, digits);
      if (c.sampling.has_time()) number_or_missing(at_shift->ok, time_to_signal(at_shift->arl, c.sampling), digits);
      number_or_missing(at_shift->ok, at_shift->rel_err, NUMBER_SHORTEST);
    } else {
      // Stands for delta, arl, ats when sampling times are on, and rel_err. The number of empty
      // cells must equal the number written in the branch above, or the later cells would slide
      // into the wrong columns.
      r.missing();
      r.missing();
      if (c.sampling.has_time()) r.missing();
      r.missing();
    }
    finish_record(d);
  }

  // For a quantile design the arl_cell is used with another meaning: arl holds the probability
  // P(RL <= N) that was reached and rel_err its absolute accuracy. They go to the probability and
  // abs_err columns and must not be read as a run length and a relative error.
  void quantile_record(const any_chart& s, const parameter_design& d) {
    record_output& r = *records_;
    const profile_options& c = o_.common;
    any_chart chart = s;
    if (d.found) set_solved(chart, d.x);
    write_chart_fields(r, chart, chart_columns_, d.found ? nullptr : solved_column(s.family));
    r.integer(c.sampling.subgroup);
    r.number(o_.quantile);
    r.integer(o_.rl0);
    number_or_missing(d.found, d.at_value.arl, NUMBER_SHORTEST);
    number_or_missing(d.found, d.at_value.rel_err, NUMBER_SHORTEST);
    finish_record(d);
  }

  // Does nothing in text mode, where no record_output exists, so cmd_design can call it on each
  // path after start() without looking at the format.
  void finish() {
    if (records_) records_->finish();
  }

 private:
  void number_or_missing(bool ok, double x, int digits) {
    if (ok) {
      records_->number(x, digits);
    } else {
      records_->missing();
    }
  }
  void finish_record(const parameter_design& d) {
    record_output& r = *records_;
    // A found design whose cell is neither ok nor has a positive node count gets an empty cell, so
    // that a 0 is not taken for a real number of nodes.
    if (d.found && (d.at_value.ok || d.at_value.n > 0)) {
      r.integer(d.at_value.n);
    } else {
      r.missing();
    }
    r.text(o_.common.rule == arl_rule::RULE_24 ? "24" : "accurate");
    r.text(design_status_word(d));
  }

  const design_options& o_;
  any_chart base_;
  std::unique_ptr<record_output> records_;
  std::vector<std::string_view> chart_columns_;
};

// The warning of a 24-node value off, unless --quiet.
void warn_rule_24(const profile_options& c, const any_chart& chart, double delta, const arl_cell& cell) {
  // Called for found designs under either rule, so the decision whether there is anything to warn
  // of lies in rule_24_warning; an empty text prints nothing. The delta is 0 for the in-control
  // value.
  if (c.quiet) return;
  std::fflush(stdout);
  std::fputs(rule_24_warning("design", chart, delta, cell).c_str(), stderr);
}

// --quantile ALPHA --rl0-quantile N: for each weight the k with P(RL <= N) =
// ALPHA in control.
void quantile_designs(arl_evaluator& eval, const design_options& o, const std::string& source, design_status& status,
                      design_output& out) {
  const profile_options& c = o.common;
  // With --exact a column takes 24 characters, which is what a 17-digit number needs with a sign,
  // a point and a three-digit exponent.
  const int width = c.exact ? 24 : 16;
  const chart_family family = c.charts[0].family;
  if (out.text()) {
    std::printf("Designs with an in-control %.10g-quantile of the run length of %lld (P(RL <= %lld) = %.10g), %s\n",
                o.quantile, static_cast<long long>(o.rl0), static_cast<long long>(o.rl0), o.quantile, source.c_str());
    std::printf("(abs_err: the absolute accuracy of the probability)\n\n");
    // At the largest N the heading is P(RL<=67108864), 15 characters, which fits both the buffer
    // and the narrower column width of 16.
    char reached[32];
    std::snprintf(reached, sizeof reached, "P(RL<=%lld)", static_cast<long long>(o.rl0));
    std::printf("%12s  %*s  %*s  %9s  %5s\n", first_heading(family), width, solved_parameter(family).name, width,
                reached, "abs_err", "nodes");
  }
  progress_line progress("zobekrun design", "evaluations");
  const search_limits limits = command_limits(o, progress);
  for (const any_chart& s : designs_to_find(c)) {
    // Tested before each search, so after an interrupt the remaining values are not started while
    // the designs already found stay in the output.
    if (status.stopped) break;
    const parameter_design d = design_for_quantile(eval, s, o.quantile, o.rl0, limits);
    // The progress line has to go before anything else is printed, or a row or message would land
    // on top of it on a terminal.
    progress.clear();
    if (!out.text()) out.quantile_record(s, d);
    // The record, if any, is already written at this point, so the output keeps one for each
    // design tried. A failure only skips the text row, and the next value is still searched.
    if (!d.found) {
      report_not_found(status, s, d);
      continue;
    }
    if (out.text()) {
      // The arl and rel_err of the cell are the probability and its absolute accuracy here, as the
      // headings above say.
      std::printf("%s  %*s  %*s  %9s  %5d\n", first_column(s).c_str(), width, run_length_text(d.x, c.exact).c_str(),
                  width, run_length_text(d.at_value.arl, c.exact).c_str(),
                  rel_err_text(d.at_value.rel_err, "unknown").c_str(), d.at_value.n);
    }
  }
}

}  // namespace

// Runs in stages: parse, open the module if its rule is asked for, then either the quantile
// designs or the designs for --arl0 followed by the optimum for a shift. Failures inside a search
// are collected in status and do not leave early, so the exit code reflects the whole command.
int cmd_design(int argc, char** argv) {
  design_options o;
  if (!parse_design_options(argc, argv, o)) return 2;
  const profile_options& c = o.common;
  // Handled before the module is opened, so help works when no module can be found.
  if (c.help) {
    usage(stdout);
    return 0;
  }
  // Declared ahead of the evaluator and kept to the end of the function, because the entry handed
  // to the evaluator comes from this session. With the accurate rule the session is never opened
  // and entry stays null.
  ewmaarl_session session;
  catalogue_function entry = nullptr;
  if (c.rule == arl_rule::RULE_24) {
    std::string error;
    if (!open_ewmaarl(c.module, session, error)) {
      std::fprintf(stderr, "zobekrun design: %s\n", error.c_str());
      return 1;
    }
    entry = session.entry;
  }
  arl_evaluator eval(c.rule, c.eps, entry);
  const any_chart& base = c.charts[0];
  const chart_family family = base.family;
  std::string source = rule_words(c, &session);
  // Builds the phrase that ends the table titles. Other families always name themselves and their
  // shape; an EWMA chart, the default, adds words only when chart_words has something to say about
  // it.
  if (family != chart_family::EWMA) {
    source = std::string(family_title(family)) + " " + shape_words(base) + ", " + source;
  } else if (!chart_words(base).empty()) {
    source = chart_words(base) + ", " + source;
  }
  const chart_parameter solved = solved_parameter(family);
  const chart_parameter optimised = optimised_parameter(family);
  const std::vector<any_chart> designs = designs_to_find(c);
  const int width = c.exact ? 24 : 16;
  const bool time = c.sampling.has_time();
  const std::string legend =
      "(rel_err: the relative accuracy of each run length; nodes: of the rule" + sampling_words(c.sampling) + ")\n\n";
  design_status status;
  design_output out(o, base);
  out.start();
  // Lives until the function returns, so the handler covers the listed designs, the optimum and
  // the closing output, and each return restores the previous disposition.
  const interrupt_scope interrupts;
  // The flag is a global that outlives a call, so a value left from an earlier run in the same
  // process would stop the first search at once.
  interrupted = 0;
  // Counted from here, so opening the module does not use up the limit. It must be set before
  // command_limits copies it; without --time-limit the deadline stays at the largest time point
  // and never arrives.
  if (o.time_limit > 0.0)
    o.deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(o.time_limit));

  if (o.quantile > 0.0) {
    quantile_designs(eval, o, source, status, out);
    out.finish();
    // The exit code is passed through finish_output, and it is that function's result, not the
    // code itself, that the program ends with.
    return finish_output("zobekrun design", status.code());
  }

  if (!designs.empty()) {
    if (out.text()) {
      std::printf("Designs with an in-control run length of %.10g, %s\n", c.arl0, source.c_str());
      std::fputs(legend.c_str(), stdout);
      std::printf("%12s  %*s  %*s", first_heading(family), width, solved.name, width, "ARL(0)");
      if (time) std::printf("  %*s", width, "ATS(0)");
      std::printf("  %9s  %5s\n", "rel_err", "nodes");
    }
    // Belongs to this block, so it is gone before the search for the optimum creates a progress
    // line of its own.
    progress_line progress("zobekrun design", "evaluations");
    const search_limits limits = command_limits(o, progress);
    for (const any_chart& s : designs) {
      if (status.stopped) break;
      const parameter_design d = design_for_arl0(eval, s, c.arl0, limits);
      progress.clear();
      // Written before the test of d.found so that CSV and JSON keep a record, with its status,
      // for a design that was not found. In text mode such a design appears only on standard
      // error.
      if (!out.text()) out.arl0_record(s, d);
      if (!d.found) {
        report_not_found(status, s, d);
        continue;
      }
      if (out.text()) {
        std::printf("%s  %*s  %*s", first_column(s).c_str(), width, run_length_text(d.x, c.exact).c_str(), width,
                    run_length_text(d.at_value.arl, c.exact).c_str());
        if (time)
          std::printf("  %*s", width, run_length_text(time_to_signal(d.at_value.arl, c.sampling), c.exact).c_str());
        std::printf("  %9s  %5d\n", rel_err_text(d.at_value.rel_err, "unknown").c_str(), d.at_value.n);
      }
      // s still lacks the limit that was just solved for, so the warning gets a copy completed
      // with d.x.
      any_chart found = s;
      set_solved(found, d.x);
      warn_rule_24(c, found, 0.0, d.at_value);
      // Each row as it is found: a search can take seconds, and a reader at
      // the other end of a pipe sees the rows as they come.
      std::fflush(stdout);
    }
  }

  // Zero was refused by the parser, so this means that --optimal-for was given. An interrupt
  // during the listed designs also cancels the optimum.
  if (o.optimal_for >= 0.0 && !status.stopped) {
    if (!designs.empty() && out.text()) std::printf("\n");
    progress_line progress("zobekrun design", "evaluations");
    const number_range range = optimised_range(o.ranges, family);
    // The engine sees the shift of the plotted statistic (--subgroup).
    const double shift = statistic_shift(o.optimal_for, c.sampling);
    // The search and the second warning below use the converted shift, while the titles, messages
    // and the delta column show the value as the user typed it. The two must not be swapped when
    // --subgroup is in use.
    const optimal_design best =
        find_optimal(eval, base, c.arl0, shift, range.lo, range.hi, command_limits(o, progress));
    progress.clear();
    if (!best.found) {
      std::fflush(stdout);
      std::fprintf(stderr, "zobekrun design: no optimal design for a shift of %.10g: %s\n", o.optimal_for,
                   best.why.c_str());
      if (!out.text()) {
        // Starts from the solved part of the result and overrides the outcome, so that
        // design_status_word gives "stopped" or "missing: no optimal design: ..." and the
        // in-control cells and nodes are left empty.
        parameter_design none = best.solved;
        none.found = false;
        none.stopped = best.stopped;
        none.why = "no optimal design: " + best.why;
        any_chart s = base;
        set_optimised(s, best.optimised);
        out.arl0_record(s, none, &best.at_shift);
      }
      status.all_found = false;
      status.stopped = status.stopped || best.stopped;
      // This path returns early, so it has to close the records itself, just as the normal end
      // does.
      out.finish();
      return finish_output("zobekrun design", status.code());
    }
    if (out.text()) {
      std::printf(
          "The design with the shortest run length at a shift of %.10g among those with an\n"
          "in-control run length of %.10g (%s from %.10g to %.10g), %s\n",
          o.optimal_for, c.arl0, optimised.name, range.lo, range.hi, source.c_str());
      std::fputs(legend.c_str(), stdout);
      // The star marks the two columns as the optimum, apart from the plain headings of the listed
      // designs above.
      const std::string optimum = std::string(optimised.name) + "*", solved_optimum = std::string(solved.name) + "*";
      std::printf("%12s  %*s  %*s", optimum.c_str(), width, solved_optimum.c_str(), width, "ARL(0)");
      if (time) std::printf("  %*s", width, "ATS(0)");
      std::printf("  %9s  %*s", "rel_err", width, "ARL(shift)");
      if (time) std::printf("  %*s", width, "ATS(shift)");
      std::printf("  %9s  %5s\n", "rel_err", "nodes");
      // Printed with OPTIMISE_DIGITS even under --exact, since the optimum is resolved no further
      // than that; the solved parameter and the run lengths do follow --exact.
      std::printf("%12.*g  %*s  %*s", OPTIMISE_DIGITS, best.optimised, width,
                  run_length_text(best.solved.x, c.exact).c_str(), width,
                  run_length_text(best.solved.at_value.arl, c.exact).c_str());
      if (time) {
        std::printf("  %*s", width,
                    run_length_text(time_to_signal(best.solved.at_value.arl, c.sampling), c.exact).c_str());
      }
      std::printf("  %9s  %*s", rel_err_text(best.solved.at_value.rel_err, "unknown").c_str(), width,
                  run_length_text(best.at_shift.arl, c.exact).c_str());
      if (time)
        std::printf("  %*s", width, run_length_text(time_to_signal(best.at_shift.arl, c.sampling), c.exact).c_str());
      // The accuracy is that of the run length at the shift, but the node count is the one of the
      // in-control solution.
      std::printf("  %9s  %5d\n", rel_err_text(best.at_shift.rel_err, "unknown").c_str(), best.solved.at_value.n);
    } else {
      // best.chart already carries the optimised parameter; arl0_record puts the solved one in
      // from best.solved.x.
      out.arl0_record(best.chart, best.solved, &best.at_shift);
    }
    // Both run lengths of the optimum are looked at separately, since the 24-node rule can be off
    // at one shift and close at another. The second call takes the converted shift, the one at
    // which the value was computed.
    warn_rule_24(c, best.chart, 0.0, best.solved.at_value);
    warn_rule_24(c, best.chart, shift, best.at_shift);
  }
  out.finish();
  return finish_output("zobekrun design", status.code());
}

}  // namespace zbk::cli
