// zobekrun design: the limit width k of an EWMA chart for a target in-control
// run length, for given weights, or the weight that signals a given shift
// soonest (design_search.h).
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/design_search.h"
#include "host/cli/module_locator.h"
#include "host/cli/output_check.h"
#include "host/cli/profile.h"
#include "host/cli/progress_line.h"

namespace zbk::cli {

namespace {

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun design --arl0 A --lambda L[,L...] [--rule 24] [--accuracy EPS] [--exact] [--time-limit S]\n"
      "       zobekrun design --arl0 A --optimal-for DELTA [--lambda-range A:B] [...]\n"
      "       zobekrun design --quantile ALPHA --rl0 N --lambda L[,L...] [...]\n"
      "       zobekrun design --chart cusum --arl0 A --reference K[,K...] [--sided upper|lower|two] [...]\n"
      "       zobekrun design --chart cusum --arl0 A --optimal-for DELTA [--reference-range A:B] [...]\n"
      "       zobekrun design --chart shewhart --rules R --arl0 A [...]\n"
      "\n"
      "For each weight L, the limit width k (in asymptotic standard deviations)\n"
      "of the EWMA chart (two-sided unless --sided says otherwise) whose\n"
      "in-control average run length is A, found by TOMS 748 to within 1e-12 in\n"
      "k, with the run length reached, its accuracy and the nodes of the rule.\n"
      "With --optimal-for DELTA: the weight in the range (default 0.01:1) whose\n"
      "design with in-control run length A has the shortest run length at the\n"
      "shift DELTA (Brent's minimiser), its k and both run lengths; the weight\n"
      "is given to 8 significant digits (what the minimiser resolves) and the\n"
      "design made at that value. With --quantile ALPHA --rl0 N: the k with\n"
      "P(RL <= N) = ALPHA in control, the widest limits whose ALPHA-quantile of\n"
      "the in-control run length is N, found by bisection on the quantile, with\n"
      "the probability reached and its absolute accuracy.\n"
      "\n"
      "With --chart cusum the same for the CUSUM chart (upper unless --sided\n"
      "says otherwise): for each reference value K the decision interval h whose\n"
      "in-control run length is A; with --optimal-for DELTA the reference value\n"
      "in the range (default 0.05:3) whose design signals the shift DELTA\n"
      "soonest, and its h. With --chart shewhart: the limit c of the chart with\n"
      "the runs rules R whose in-control run length is A.\n"
      "\n"
      "A point where the engine gives no value does not end a search: it goes on\n"
      "around it. Each design takes at most 400 evaluations; on a terminal a\n"
      "progress line on standard error counts them, and an interrupt (Ctrl-C)\n"
      "stops the search, keeping the designs found.\n"
      "\n"
      "options:\n"
      "  --arl0 A        the in-control run length (above 1)\n"
      "  --quantile ALPHA  with --rl0: the level of the run-length quantile (0 < ALPHA < 1)\n"
      "  --rl0 N         the in-control ALPHA-quantile of the run length (1 to 67108864)\n"
      "  --lambda L[,L...]  the weights (0 < L <= 1; repeatable)\n"
      "  --optimal-for DELTA  the shift to signal soonest (0 to 1024)\n"
      "  --lambda-range A:B   the weights searched by --optimal-for\n"
      "  --chart F       the chart: ewma (default), cusum or shewhart\n"
      "  --reference K[,K...]  CUSUM: the reference values (0 <= K <= 1024; about\n"
      "                  half the shift to detect; repeatable)\n"
      "  --reference-range A:B  CUSUM: the reference values searched by\n"
      "                  --optimal-for (default 0.05:3)\n"
      "  --rules R       Shewhart: the runs rules as digits, any of 1234 (default 1)\n"
      "  --rule R        accurate (default: the n-node engine) or 24 (EWMAARL\n"
      "                  through the module, the two-sided zero-state chart\n"
      "                  alone; its accuracy measured by the engine)\n"
      "  --exact         17 significant digits (default 10)\n"
      "  --time-limit S  give up a search still running after S seconds\n",
      out);
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs(
      "\nexit status: 0 every design found, 1 some design not found, 2 a usage error,\n"
      "130 stopped by an interrupt\n",
      out);
}

struct design_options {
  profile_options common;
  double optimal_for = -1.0;  // below 0: not given
  optimised_ranges ranges;    // --lambda-range, --reference-range
  double quantile = 0.0;      // 0: not given
  int64_t rl0 = 0;            // 0: not given
  double time_limit = 0.0;    // seconds; 0: none
  // The end of the time limit, counted from the start of the searches.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

constexpr long long MAX_RL0 = 1LL << 26;  // 67108864

// A level strictly between 0 and 1 (`target` a double*).
bool take_level(const char* value, void* target) {
  double a = 0.0;
  if (!read_decimal(value, a) || !(a > 0.0 && a < 1.0)) return false;
  *static_cast<double*>(target) = a;
  return true;
}

// A whole number from 1 to MAX_RL0 (`target` an int64_t*).
bool take_rl0(const char* value, void* target) {
  char* end = nullptr;
  const long long v = std::strtoll(value, &end, 10);
  if (end == value || *end != '\0' || v < 1 || v > MAX_RL0) return false;
  *static_cast<int64_t*>(target) = v;
  return true;
}

// A positive number of seconds, at most a year (`target` a double*).
bool take_seconds(const char* value, void* target) {
  double s = 0.0;
  if (!read_decimal(value, s) || !(s > 0.0 && s <= 31536000.0)) return false;
  *static_cast<double*>(target) = s;
  return true;
}

bool parse_design_options(int argc, char** argv, design_options& o) {
  profile_options& c = o.common;
  std::vector<cli_option> options = {
      {"--help", &c.help, true},
      {"-h", &c.help, true},
      {"--exact", &c.exact},
      {"--arl0", nullptr, false, take_target_arl, &c.arl0, TARGET_ARL_NEEDS},
      {"--quantile", nullptr, false, take_level, &o.quantile, "a level between 0 and 1"},
      {"--rl0", nullptr, false, take_rl0, &o.rl0, "a whole number from 1 to 67108864"},
      {"--optimal-for", nullptr, false, take_shift, &o.optimal_for, SHIFT_NEEDS},
  };
  const std::vector<cli_option> ranges = optimised_range_entries(o.ranges);
  options.insert(options.end(), ranges.begin(), ranges.end());
  options.insert(options.end(),
                 {
                     {"--rule", nullptr, false, take_rule, &c.rule, RULE_NEEDS},
                     {"--time-limit", nullptr, false, take_seconds, &o.time_limit, "a number of seconds above 0"},
                     module_path_option(&c.module),
                 });
  const chart_command_line line = split_chart_groups(argc, argv);
  if (!line.charts.empty()) {
    std::fputs("zobekrun design: one --chart at a time (profile and plot compare charts)\n", stderr);
    return false;
  }
  const std::vector<cli_option> chart = chart_group_entries(c.groups[0], line.families[0], false, true);
  options.insert(options.end(), chart.begin(), chart.end());
  const command_syntax syntax{"design", options, dashed_word, 0, "design takes no arguments, only options"};
  if (!parse_command_line(argc, argv, syntax, c.arguments)) return false;
  if (c.help) return true;
  if (!finish_chart_options("design", c)) return false;
  const chart_group& g = c.groups[0];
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
  if ((o.quantile > 0.0) != (o.rl0 > 0)) {
    std::fputs("zobekrun design: --quantile ALPHA and --rl0 N go together (see zobekrun design --help)\n", stderr);
    return false;
  }
  if (o.quantile > 0.0) {
    const char* clash = c.arl0 > 0.0                  ? "--arl0"
                        : o.optimal_for >= 0.0        ? "--optimal-for"
                        : c.rule == arl_rule::RULE_24 ? "--rule 24"
                                                      : nullptr;
    if (clash != nullptr) {
      std::fprintf(stderr, "zobekrun design: --quantile with --rl0 takes no %s (the target is the quantile)\n", clash);
      return false;
    }
    if (optimised_by != nullptr && optimised_values(g).empty()) {
      std::fprintf(stderr, "zobekrun design: --quantile needs %s (see zobekrun design --help)\n", optimised_by);
      return false;
    }
    return true;
  }
  if (!(c.arl0 > 0.0)) {
    std::fputs("zobekrun design: --arl0 A is needed (see zobekrun design --help)\n", stderr);
    return false;
  }
  if (o.optimal_for == 0.0) {
    std::fputs("zobekrun design: --optimal-for needs a shift above 0 (at 0 every design has the run length A)\n",
               stderr);
    return false;
  }
  if (optimised_by != nullptr && optimised_values(g).empty() && o.optimal_for < 0.0) {
    std::fprintf(stderr, "zobekrun design: give %s or --optimal-for DELTA (see zobekrun design --help)\n",
                 optimised_by);
    return false;
  }
  return true;
}

void show_progress(void* line, long long evaluations) { static_cast<progress_line*>(line)->update(evaluations); }

// An interrupt asks the search to stop before its next evaluation; a second
// one ends the program as it would without the handler.
volatile std::sig_atomic_t interrupted = 0;

extern "C" {
static void design_on_interrupt(int) {
  interrupted = 1;
  (void)std::signal(SIGINT, SIG_DFL);
}
}

// The handler while the searches run, the previous disposition after.
class interrupt_scope {
 public:
  interrupt_scope() : previous_(std::signal(SIGINT, design_on_interrupt)) {}
  ~interrupt_scope() { (void)std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
  interrupt_scope(const interrupt_scope&) = delete;
  interrupt_scope& operator=(const interrupt_scope&) = delete;

 private:
  void (*previous_)(int);
};

// The limits of every search of the command: the deadline of --time-limit,
// the interrupt flag and the progress line.
search_limits command_limits(const design_options& o, progress_line& progress) {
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
  int code() const { return stopped ? 130 : all_found ? 0 : 1; }
};

// The designs of the command: one per weight (EWMA) or reference value
// (CUSUM), the optimised parameter set; the one chart of a Shewhart design.
std::vector<any_chart> designs_to_find(const profile_options& c) {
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
  std::fflush(stdout);
  const chart_parameter p = optimised_parameter(s.family);
  if (p.name != nullptr) {
    std::fprintf(stderr, "zobekrun design: %s = %.10g: %s\n", p.name, optimised_value(s), d.why.c_str());
  } else {
    std::fprintf(stderr, "zobekrun design: rules %s: %s\n", chart_rules_text(s).c_str(), d.why.c_str());
  }
  status.all_found = false;
  status.stopped = status.stopped || d.stopped;
}

// "ARL reached, rel_err, n" of a cell, in the columns of the design table.
void print_reached(const arl_cell& c, bool exact) {
  std::printf("  %*s  %9s  %5d\n", exact ? 24 : 16, run_length_text(c.arl, exact).c_str(),
              rel_err_text(c.rel_err, ".").c_str(), c.n);
}

// --quantile ALPHA --rl0 N: for each weight the k with P(RL <= N) = ALPHA in
// control.
void quantile_designs(arl_evaluator& eval, const design_options& o, const std::string& source, design_status& status) {
  const profile_options& c = o.common;
  const int width = c.exact ? 24 : 16;
  std::printf("Designs with an in-control %.10g-quantile of the run length of %lld (P(RL <= %lld) = %.10g), %s\n\n",
              o.quantile, static_cast<long long>(o.rl0), static_cast<long long>(o.rl0), o.quantile, source.c_str());
  char reached[32];
  std::snprintf(reached, sizeof reached, "P(RL<=%lld)", static_cast<long long>(o.rl0));
  const chart_family family = c.charts[0].family;
  std::printf("%12s  %*s  %*s  %9s  %5s\n", first_heading(family), width, solved_parameter(family).name, width, reached,
              "abs_err", "n");
  progress_line progress("zobekrun design", "evaluations");
  const search_limits limits = command_limits(o, progress);
  for (const any_chart& s : designs_to_find(c)) {
    if (status.stopped) break;
    const parameter_design d = design_for_quantile(eval, s, o.quantile, o.rl0, limits);
    progress.clear();
    if (!d.found) {
      report_not_found(status, s, d);
      continue;
    }
    std::printf("%s  %*s  %*s  %9s  %5d\n", first_column(s).c_str(), width, run_length_text(d.x, c.exact).c_str(),
                width, run_length_text(d.at_value.arl, c.exact).c_str(), rel_err_text(d.at_value.rel_err, ".").c_str(),
                d.at_value.n);
  }
}

}  // namespace

int cmd_design(int argc, char** argv) {
  design_options o;
  if (!parse_design_options(argc, argv, o)) return 2;
  const profile_options& c = o.common;
  if (c.help) {
    usage(stdout);
    return 0;
  }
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
  if (family != chart_family::EWMA) {
    source = std::string(family_title(family)) + " " + shape_words(base) + ", " + source;
  } else if (!chart_words(base).empty()) {
    source = chart_words(base) + ", " + source;
  }
  const chart_parameter solved = solved_parameter(family);
  const chart_parameter optimised = optimised_parameter(family);
  const std::vector<any_chart> designs = designs_to_find(c);
  const int width = c.exact ? 24 : 16;
  design_status status;
  const interrupt_scope interrupts;
  interrupted = 0;
  if (o.time_limit > 0.0)
    o.deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(o.time_limit));

  if (o.quantile > 0.0) {
    quantile_designs(eval, o, source, status);
    return finish_output("zobekrun design", status.code());
  }

  if (!designs.empty()) {
    std::printf("Designs with an in-control run length of %.10g, %s\n\n", c.arl0, source.c_str());
    std::printf("%12s  %*s  %*s  %9s  %5s\n", first_heading(family), width, solved.name, width, "ARL(0)", "rel_err",
                "n");
    progress_line progress("zobekrun design", "evaluations");
    const search_limits limits = command_limits(o, progress);
    for (const any_chart& s : designs) {
      if (status.stopped) break;
      const parameter_design d = design_for_arl0(eval, s, c.arl0, limits);
      progress.clear();
      if (!d.found) {
        report_not_found(status, s, d);
        continue;
      }
      std::printf("%s  %*s", first_column(s).c_str(), width, run_length_text(d.x, c.exact).c_str());
      print_reached(d.at_value, c.exact);
      // Each row as it is found: a search can take seconds, and a reader at
      // the other end of a pipe sees the rows as they come.
      std::fflush(stdout);
    }
  }

  if (o.optimal_for >= 0.0 && !status.stopped) {
    if (!designs.empty()) std::printf("\n");
    progress_line progress("zobekrun design", "evaluations");
    const number_range range = optimised_range(o.ranges, family);
    const optimal_design best =
        find_optimal(eval, base, c.arl0, o.optimal_for, range.lo, range.hi, command_limits(o, progress));
    progress.clear();
    if (!best.found) {
      std::fflush(stdout);
      std::fprintf(stderr, "zobekrun design: no optimal design for a shift of %.10g: %s\n", o.optimal_for,
                   best.why.c_str());
      status.all_found = false;
      status.stopped = status.stopped || best.stopped;
      return finish_output("zobekrun design", status.code());
    }
    std::printf(
        "The design with the shortest run length at a shift of %.10g among those with an\n"
        "in-control run length of %.10g (%s from %.10g to %.10g), %s\n\n",
        o.optimal_for, c.arl0, optimised.name, range.lo, range.hi, source.c_str());
    const std::string optimum = std::string(optimised.name) + "*", solved_optimum = std::string(solved.name) + "*";
    std::printf("%12s  %*s  %*s  %*s\n", optimum.c_str(), width, solved_optimum.c_str(), width, "ARL(0)", width,
                "ARL(shift)");
    std::printf("%12.*g  %*s  %*s  %*s\n", OPTIMISE_DIGITS, best.optimised, width,
                run_length_text(best.solved.x, c.exact).c_str(), width,
                run_length_text(best.solved.at_value.arl, c.exact).c_str(), width,
                run_length_text(best.at_shift.arl, c.exact).c_str());
    std::printf("%12s  %*s  %*s  %*s\n", "rel_err", width, "", width,
                rel_err_text(best.solved.at_value.rel_err, ".").c_str(), width,
                rel_err_text(best.at_shift.rel_err, ".").c_str());
  }
  return finish_output("zobekrun design", status.code());
}

}  // namespace zbk::cli
