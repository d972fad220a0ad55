// zobekrun arl: one EWMAARL evaluation through the module's catalogue entry.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ewma/ewma_arl.h"
#include "host/cli/accurate_call.h"
#include "host/cli/arl_common.h"
#include "host/cli/chart_group.h"
#include "host/cli/chart_options.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "host/cli/number_text.h"
#include "host/cli/options.h"
#include "host/cli/output_check.h"
#include "numeric/bits.h"
#include "platform/fault.h"

namespace zbk::cli {

namespace {

// Exit statuses.
constexpr int EXIT_ARL_OK = 0;
constexpr int EXIT_ARL_OTHER = 1;
constexpr int EXIT_ARL_USAGE = 2;
constexpr int EXIT_ARL_MISSING = 3;
constexpr int EXIT_ARL_INVALID = 4;
constexpr int EXIT_ARL_FAULT = 5;

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun arl [--exact] [--quiet] [--accuracy EPS [chart options]] [--module PATH] [--] DELTA LAMBDA K\n"
      "       zobekrun arl --chart cusum [--accuracy EPS] [--sided upper|lower|two] [--head-start S]\n"
      "                    [--steady-state] [--exact] [--] DELTA K H\n"
      "       zobekrun arl --chart shewhart [--rules R] [--limit C] [--steady-state] [--exact] [--] DELTA\n"
      "\n"
      "One EWMAARL evaluation through the module's catalogue, as a host makes it:\n"
      "the average run length of a two-sided EWMA chart with weight LAMBDA and\n"
      "limits K asymptotic standard deviations wide, for a mean shift DELTA.\n"
      "\n"
      "With --chart cusum: the average run length of the CUSUM chart with\n"
      "reference value K and decision interval H (both in standard deviations of\n"
      "one observation) for a mean shift DELTA, from the engine, printed as\n"
      "--accuracy prints it (VALUE N ERROR; the accuracy 1e-10 unless --accuracy\n"
      "says otherwise). The chart is the upper one unless --sided says otherwise;\n"
      "DELTA may have either sign for every side. With --chart shewhart: the\n"
      "exact average run length of the Shewhart chart of individuals with limits\n"
      "at +-C (default 3) and the runs rules R, for a mean shift DELTA, printed\n"
      "the same way (N the states of its Markov chain).\n"
      "\n"
      "Each argument is a decimal, 0x and 16 hex digits (a bit pattern), or a\n"
      "host missing value (., .A to .Z, ._, .-); a decimal beyond the range of\n"
      "doubles is refused as out of range. Negative numbers are arguments; --\n"
      "ends the options.\n"
      "\n"
      "Prints the run length (10 significant digits) on standard output, or for a\n"
      "failed call the return code and what was wrong on standard error. The\n"
      "value is checked against the accurate engine (relative accuracy 1e-10):\n"
      "when the two differ by more than 1e-6 relative, a warning on standard\n"
      "error gives the accurate value.\n"
      "\n"
      "options:\n"
      "  --exact         print the run length with 17 digits and its bit pattern\n"
      "  --quiet         no warning about the 24-node value's accuracy\n"
      "  --accuracy EPS  print the accurate engine's run length to the relative\n"
      "                  accuracy EPS instead, then the nodes it needed and its\n"
      "                  error estimate: VALUE N ERROR; with it, the options\n"
      "                  below choose another chart than EWMAARL's two-sided\n"
      "                  zero-state one (DELTA then in the chart's direction).\n"
      "                  The estimate is the change from the rule with half the\n"
      "                  nodes plus the rounding the solve leaves, which grows\n"
      "                  with the run length (about 4e-19 per unit of it). EPS\n"
      "                  finer than 1e-14, the floor of the arithmetic, is\n"
      "                  refused; a run length too long for EPS (1e-13 at a run\n"
      "                  length of 1e6) ends with exit status 3\n",
      out);
  const std::string_view chart_help = chart_shape_option_help();
  std::fwrite(chart_help.data(), 1, chart_help.size(), out);
  std::fputs(CHART_FAMILY_HELP, out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs(
      "\n"
      "exit status: 0 RC_OK, 3 RC_MISSING, 4 RC_INVALID_ARG, 5 a floating-point\n"
      "fault, 2 a usage error, 1 any other error (for example the module cannot\n"
      "be loaded); with --accuracy: 0 a value, 3 no value (the engine did not\n"
      "converge or the run length is out of range), 4 an argument outside the\n"
      "domain or the engine's (delta <= 1024, lambda >= 2^-20, k <= 1024); with\n"
      "--chart cusum or shewhart as with --accuracy\n",
      out);
}

// A token that starts like a negative number is an argument, not an option.
bool looks_negative_number(const char* s) { return s[0] == '-' && (s[1] == '.' || (s[1] >= '0' && s[1] <= '9')); }

bool is_option(const char* word) { return dashed_word(word) && !looks_negative_number(word); }

struct arl_options {
  bool help = false;
  bool exact = false;
  bool quiet = false;
  double accuracy = 0.0;  // 0: no --accuracy
  chart_group group;      // --chart, --rules, --limit, --sided, ... (--accuracy in group.shape)
  chart_option_values& chart_values = group.shape;
  ewma_chart_options chart;
  any_chart family_chart;  // the chart of another family than EWMA
  const char* module = nullptr;
  std::vector<const char*> arguments;
};

// Reads the command line into `opts`; false after saying what is wrong.
// The arguments of the family's chart, in order (delta first), and what too
// many of them are told.
struct family_arguments {
  std::vector<const char*> names;
  std::string too_many;
};

family_arguments arguments_of(chart_family f) {
  return {argument_names(f), "too many arguments: expected " + argument_words(f)};
}

bool parse_arl_options(int argc, char** argv, arl_options& opts) {
  std::vector<cli_option> options = {
      {"--help", &opts.help, true}, {"-h", &opts.help, true},         {"--exact", &opts.exact},
      {"--quiet", &opts.quiet},     module_path_option(&opts.module),
  };
  const chart_command_line line = split_chart_groups(argc, argv);
  if (!line.charts.empty()) {
    std::fputs("zobekrun arl: one --chart at a time (profile and plot compare charts)\n", stderr);
    return false;
  }
  const chart_family family = line.families[0];
  // arl names the chart's parameters as arguments, not as --lambda or
  // --reference.
  const std::vector<cli_option> chart = chart_argument_entries(opts.group, family);
  options.insert(options.end(), chart.begin(), chart.end());
  const family_arguments args = arguments_of(family);
  const command_syntax syntax{"arl", options, is_option, args.names.size(), args.too_many.c_str()};
  if (!parse_command_line(argc, argv, syntax, opts.arguments)) return false;
  if (opts.help) return true;
  if (opts.group.family != chart_family::EWMA) {
    if (!chart_of_group("arl", opts.group, &opts.family_chart)) return false;
    opts.accuracy = opts.chart_values.accuracy;
    return true;
  }
  if (!chart_options_from("arl", opts.chart_values, &opts.chart)) return false;
  if (opts.chart_values.accuracy_given) opts.accuracy = opts.chart_values.accuracy;
  if (!chart_is_default(opts.chart) && !opts.chart_values.accuracy_given) {
    std::fputs(
        "zobekrun arl: --sided upper or lower, --head-start and --steady-state need --accuracy EPS (the host's "
        "EWMAARL is the two-sided zero-state chart)\n",
        stderr);
    return false;
  }
  return true;
}

// The bit patterns of the chart's arguments (EWMA: DELTA LAMBDA K); false
// after saying which is not one.
bool read_arguments(const std::vector<const char*>& words, chart_family family, uint64_t bits[3]) {
  const family_arguments args = arguments_of(family);
  if (words.size() != args.names.size()) {
    std::fprintf(stderr, "zobekrun arl: expected %s: %s (see zobekrun arl --help)\n",
                 argument_count_words(family).c_str(), argument_words(family).c_str());
    return false;
  }
  for (size_t i = 0; i < std::min(args.names.size(), MAX_CHART_ARGUMENTS); ++i) {
    std::string why;
    if (!parse_arl_field(trim_blanks(words[i]), &bits[i], &why)) {
      std::fprintf(stderr, "zobekrun arl: argument %zu (%s): %s\n", i + 1, args.names[i], why.c_str());
      return false;
    }
  }
  return true;
}

// Why a call that returned RC_MISSING has no value.
const char* missing_reason(const uint64_t bits[3], int* slot) {
  for (int i = 0; i < 3; ++i) {
    if (exponent_all_ones(bits[i])) {
      *slot = i + 1;
      return nullptr;
    }
  }
  *slot = 0;
  const double lambda = from_bits(bits[1]);
  if (lambda == 1.0 || std::fabs(1.0 - lambda) < ARL_TOL) {
    return "P(|X - delta| > k) is too small for a Shewhart run length (k is too wide)";
  }
  return "the 24-node integral-equation rule yields no usable run length for these arguments";
}

// Prints what the call gave and returns the exit status for it.
int report_outcome(const host::call_outcome& out, const uint64_t bits[3], bool exact) {
  if (out.faulted) {
    const char* name = fault_name(out.fault_code);
    std::fprintf(stderr, "zobekrun arl: fault 0x%08" PRIX32 " (%s): the computation failed for these arguments\n",
                 out.fault_code, name != nullptr ? name : "unknown fault");
    return EXIT_ARL_FAULT;
  }
  if (!out.frame_intact || !out.args_intact) {
    std::fprintf(stderr, "zobekrun arl: the module damaged the call frame (byte %d)\n", out.damaged_offset);
    return EXIT_ARL_OTHER;
  }
  const uint64_t result = as_bits(out.result);
  switch (out.rc) {
    case RC_OK:
      if (exact) {
        std::printf("%.17g 0x%016" PRIX64 "\n", out.result, result);
      } else {
        std::printf("%.10g\n", out.result);
      }
      return EXIT_ARL_OK;
    case RC_MISSING: {
      int slot = 0;
      const char* reason = missing_reason(bits, &slot);
      if (slot > 0) {
        std::fprintf(stderr, "zobekrun arl: RC_MISSING (%" PRId64 "): argument %d (%s) is missing\n", out.rc, slot,
                     ARL_ARG_NAMES[slot - 1]);
      } else {
        std::fprintf(stderr, "zobekrun arl: RC_MISSING (%" PRId64 "): %s\n", out.rc, reason);
      }
      return EXIT_ARL_MISSING;
    }
    case RC_INVALID_ARG:
      if (out.flagged_slot >= 1 && out.flagged_slot <= 3) {
        std::fprintf(stderr, "zobekrun arl: RC_INVALID_ARG (%" PRId64 "): argument %d (%s) is out of its domain: %s\n",
                     out.rc, out.flagged_slot, ARL_ARG_NAMES[out.flagged_slot - 1], domain_rule(out.flagged_slot));
      } else {
        std::fprintf(stderr, "zobekrun arl: RC_INVALID_ARG (%" PRId64 "): no argument was flagged\n", out.rc);
      }
      return EXIT_ARL_INVALID;
    default: std::fprintf(stderr, "zobekrun arl: unknown return code %" PRId64 "\n", out.rc); return EXIT_ARL_OTHER;
  }
}

// The largest relative deviation of the 24-node value from the accurate one
// that passes without a warning.
constexpr double WARN_DEVIATION = 1e-6;

// The arguments as the accurate engine takes them: the module snaps a delta
// a little below 0 to 0, and a lambda within rounding of 1 to 1.
accurate_outcome accurate_for(const double args[3], double eps) {
  const double delta = args[0] < 0.0 ? 0.0 : args[0];
  const double lambda = args[1] > 1.0 ? 1.0 : args[1];
  accurate_work work;
  return guarded_accurate_arl(delta, lambda, args[2], eps, 0, work);
}

// Says on standard error when the 24-node value is more than WARN_DEVIATION
// from the accurate run length, or when that could not be checked.
void warn_if_inaccurate(double value, const double args[3]) {
  const accurate_outcome a = accurate_for(args, TOOL_DEFAULT_ACCURACY);
  std::fflush(stdout);
  if (!a.ok()) {
    std::fprintf(stderr, "zobekrun arl: warning: the accurate engine could not check this value: %s\n",
                 a.faulted ? "a floating-point fault" : chart_status_text(a.result.status));
    return;
  }
  const double deviation = std::fabs(value - a.result.arl) / a.result.arl;
  if (deviation > WARN_DEVIATION) {
    std::fprintf(stderr,
                 "zobekrun arl: warning: the 24-node value is %.2e relative from the accurate run length %.10g "
                 "(%d nodes, error estimate %.2e)\n",
                 deviation, a.result.arl, a.result.nodes, a.result.error);
  }
}

// A fault of the accurate engine, or its value with the nodes and the error
// estimate: what --accuracy prints on success or a fault, and its exit code.
int print_accurate(const accurate_outcome& a, bool exact) {
  if (a.faulted) {
    const char* name = fault_name(a.fault_code);
    std::fprintf(stderr, "zobekrun arl: fault 0x%08" PRIX32 " (%s) in the accurate engine\n", a.fault_code,
                 name != nullptr ? name : "unknown fault");
    return EXIT_ARL_FAULT;
  }
  const accurate_arl_result& r = a.result;
  if (exact) {
    std::printf("%.17g 0x%016" PRIX64 " %d %.2e\n", r.arl, as_bits(r.arl), r.nodes, r.error);
  } else {
    std::printf("%.10g %d %.2e\n", r.arl, r.nodes, r.error);
  }
  return EXIT_ARL_OK;
}

// An accuracy finer than the engine's floor: refused, naming the floor.
int report_below_floor(double eps) {
  std::fprintf(stderr,
               "zobekrun arl: --accuracy %.3g is finer than the accurate engine's floor of %.0e, the finest relative "
               "accuracy its arithmetic delivers\n",
               eps, ACCURATE_ARL_MIN_EPS);
  return EXIT_ARL_INVALID;
}

// No value to the accuracy asked for: the largest rule without agreement, or
// a rounding beyond it; the last estimate when there was one.
void report_unmet(const accurate_arl_result& r) {
  if (std::isnan(r.error)) {
    std::fprintf(stderr, "zobekrun arl: %s (%d nodes; no two rules gave a value to compare)\n",
                 chart_status_text(r.status), r.nodes);
  } else if (r.status == ARL_ENGINE_IMPRECISE) {
    std::fprintf(stderr, "zobekrun arl: %s (%d nodes; rounding estimate %.2e)\n", chart_status_text(r.status), r.nodes,
                 r.error);
  } else {
    std::fprintf(stderr, "zobekrun arl: %s (%d nodes; last error estimate %.2e)\n", chart_status_text(r.status),
                 r.nodes, r.error);
  }
}

// --accuracy: the accurate run length, then its nodes and error estimate.
// A missing argument or one outside the module's domain is reported as the
// module's call reports it; otherwise the engine decides.
int report_accurate(const host::call_outcome& out, const uint64_t bits[3], const double args[3],
                    const arl_options& opts) {
  int slot = 0;
  const bool argument_missing = !out.faulted && out.rc == RC_MISSING && (missing_reason(bits, &slot), slot > 0);
  if (argument_missing || (!out.faulted && out.rc == RC_INVALID_ARG)) return report_outcome(out, bits, opts.exact);
  const accurate_outcome a = accurate_for(args, opts.accuracy);
  if (a.faulted || a.result.status == ARL_ENGINE_OK) return print_accurate(a, opts.exact);
  const accurate_arl_result& r = a.result;
  switch (r.status) {
    case ARL_ENGINE_BAD_ARGUMENT:
      std::fprintf(stderr,
                   "zobekrun arl: the arguments are outside the accurate engine's domain: 0 <= delta <= 1024, "
                   "2^-20 <= lambda <= 1, 0 < k <= 1024\n");
      return EXIT_ARL_INVALID;
    case ARL_ENGINE_BELOW_FLOOR: return report_below_floor(opts.accuracy);
    case ARL_ENGINE_NOT_CONVERGED:
    case ARL_ENGINE_IMPRECISE: report_unmet(r); return EXIT_ARL_MISSING;
    default: std::fprintf(stderr, "zobekrun arl: %s\n", chart_status_text(r.status)); return EXIT_ARL_MISSING;
  }
}

// --accuracy with a chart other than EWMAARL's: chart_arl of the run-length
// library, with the module out of it. A missing argument is reported as the
// module's call reports one; any other argument goes to the library, which
// decides its domain.
int report_chart(const uint64_t bits[3], const arl_options& opts) {
  for (int i = 0; i < 3; ++i) {
    if (exponent_all_ones(bits[i])) {
      std::fprintf(stderr, "zobekrun arl: argument %d (%s) is missing\n", i + 1, ARL_ARG_NAMES[i]);
      return EXIT_ARL_MISSING;
    }
  }
  any_chart c;
  ewma_chart& chart = c.ewma;
  chart.lambda = from_bits(bits[1]);
  chart.k = from_bits(bits[2]);
  chart.sided = opts.chart.sided;
  chart.barrier = opts.chart.barrier;
  chart.head_start = opts.chart.head_start;
  chart.steady_state = opts.chart.steady_state;
  std::vector<double> work;
  const accurate_outcome a = guarded_chart_arl(c, from_bits(bits[0]), opts.accuracy, 0, work);
  if (a.faulted || a.result.status == ARL_ENGINE_OK) return print_accurate(a, opts.exact);
  const accurate_arl_result& r = a.result;
  switch (r.status) {
    case ARL_ENGINE_BAD_ARGUMENT:
      std::fprintf(stderr,
                   "zobekrun arl: the arguments are outside the chart's domain: |delta| <= 1024, 2^-20 <= lambda <= 1, "
                   "0 < k <= 1024; two-sided |Z0| <= k, upper ZR <= Z0 <= k, lower -k <= Z0 <= ZR\n");
      return EXIT_ARL_INVALID;
    case ARL_ENGINE_BELOW_FLOOR: return report_below_floor(opts.accuracy);
    default: report_unmet(r); return EXIT_ARL_MISSING;
  }
}

// --chart cusum or shewhart: the family's arl, the ARL first, then the
// states of the rule (CUSUM: the nodes and the atom; Shewhart: the chain's
// states) and the error estimate, as --accuracy prints EWMA's.
int report_family(const uint64_t bits[3], const arl_options& opts) {
  const chart_family family = opts.family_chart.family;
  const family_arguments args = arguments_of(family);
  const size_t count = std::min(args.names.size(), MAX_CHART_ARGUMENTS);
  for (size_t i = 0; i < count; ++i) {
    if (exponent_all_ones(bits[i])) {
      std::fprintf(stderr, "zobekrun arl: argument %zu (%s) is missing\n", i + 1, args.names[i]);
      return EXIT_ARL_MISSING;
    }
  }
  any_chart c = opts.family_chart;
  double after_delta[MAX_CHART_ARGUMENTS - 1] = {0.0, 0.0};
  for (size_t i = 1; i < count; ++i) after_delta[i - 1] = from_bits(bits[i]);
  set_arguments(c, after_delta);
  std::vector<double> work;
  const double delta = from_bits(bits[0]);
  const accurate_outcome a = guarded_chart_arl(c, delta, opts.accuracy, 0, work);
  if (a.faulted || a.result.status == ARL_ENGINE_OK) return print_accurate(a, opts.exact);
  const accurate_arl_result& r = a.result;
  switch (r.status) {
    case ARL_ENGINE_BAD_ARGUMENT:
      std::fprintf(stderr, "zobekrun arl: %s: %s\n", chart_status_text(r.status), traits_of(family).arl_domain);
      return EXIT_ARL_INVALID;
    case ARL_ENGINE_BELOW_FLOOR: return report_below_floor(opts.accuracy);
    default: report_unmet(r); return EXIT_ARL_MISSING;
  }
}

}  // namespace

int cmd_arl(int argc, char** argv) {
  arl_options opts;
  if (!parse_arl_options(argc, argv, opts)) return EXIT_ARL_USAGE;
  if (opts.help) {
    usage(stdout);
    return EXIT_ARL_OK;
  }
  uint64_t bits[3] = {0, 0, 0};
  if (!read_arguments(opts.arguments, opts.group.family, bits)) return EXIT_ARL_USAGE;
  if (opts.group.family != chart_family::EWMA) return finish_output("zobekrun arl", report_family(bits, opts));
  if (!chart_is_default(opts.chart)) return finish_output("zobekrun arl", report_chart(bits, opts));

  ewmaarl_session session;
  std::string error;
  if (!open_ewmaarl(opts.module, session, error)) {
    std::fprintf(stderr, "zobekrun arl: %s\n", error.c_str());
    return EXIT_ARL_OTHER;
  }
  const double args[3] = {from_bits(bits[0]), from_bits(bits[1]), from_bits(bits[2])};
  const host::call_outcome out = host::call_function(session.entry, args, 3);
  if (opts.accuracy > 0.0) return finish_output("zobekrun arl", report_accurate(out, bits, args, opts));
  const int status = report_outcome(out, bits, opts.exact);
  if (status == EXIT_ARL_OK && !opts.quiet) warn_if_inaccurate(out.result, args);
  return finish_output("zobekrun arl", status);
}

}  // namespace zbk::cli
