// zobekrun arl: the average run length of one chart at one shift (or at
// each of --shifts), from the accurate engine, or with --rule 24 the
// module's EWMAARL through its catalogue entry, as a host calls it.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ewma/ewma_arl.h"
#include "host/cli/accurate_call.h"
#include "host/cli/arl_common.h"
#include "host/cli/arl_rule.h"
#include "host/cli/chart_arguments.h"
#include "host/cli/chart_group.h"
#include "host/cli/chart_options.h"
#include "host/cli/commands.h"
#include "host/cli/design_options.h"
#include "host/cli/module_locator.h"
#include "host/cli/number_text.h"
#include "host/cli/options.h"
#include "host/cli/output_check.h"
#include "host/cli/record_output.h"
#include "host/cli/sampling_options.h"
#include "numeric/bits.h"
#include "platform/fault.h"

namespace zbk::cli {

namespace {

// Exit statuses.
constexpr int EXIT_ARL_OK = 0;
// run_arl keeps the largest status over the shifts, so the numeric order of these values is also
// their precedence: a missing argument at one shift (3) and a floating-point fault at another (5)
// end the command with 5. Renumbering them would change which outcome wins.
constexpr int EXIT_ARL_OTHER = 1;
constexpr int EXIT_ARL_USAGE = 2;
constexpr int EXIT_ARL_MISSING = 3;
constexpr int EXIT_ARL_INVALID = 4;
constexpr int EXIT_ARL_FAULT = 5;

// Stands for "no value" in arl_result. label_of tests rel_err with isnan to tell an unchecked
// 24-node value from a checked one, so zero could not serve here: it would read as a perfect
// match.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The largest relative deviation of a 24-node value from the accurate one
// that passes without a warning.
constexpr double WARN_DEVIATION = 1e-6;

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun arl [OPTION ...] [--] DELTA LAMBDA K\n"
      "       zobekrun arl [OPTION ...] --lambda L --k K [--shifts S | DELTA]\n"
      "       zobekrun arl --chart cusum [OPTION ...] [--] DELTA K H\n"
      "       zobekrun arl --chart cusum [OPTION ...] --reference K --interval H [--shifts S | DELTA]\n"
      "       zobekrun arl --chart shewhart [--rules R] [--limit C] [OPTION ...] [--shifts S | DELTA]\n"
      "\n"
      "The average run length (ARL) of a control chart: how many samples it\n"
      "takes on average to signal after the process mean has shifted by DELTA\n"
      "standard deviations (DELTA 0: the in-control run length, the mean time\n"
      "between false alarms). For example\n"
      "\n"
      "  zobekrun arl 0 0.1 2.7                  EWMA, lambda 0.1, limits at 2.7\n"
      "  zobekrun arl --lambda 0.1 --k 2.7 --shifts 0:2:0.5\n"
      "  zobekrun arl --chart cusum 1 0.5 4      CUSUM, reference 0.5, interval 4\n"
      "  zobekrun arl --chart shewhart --rules 1234 0.5\n"
      "\n"
      "The EWMA chart has weight LAMBDA and limits K asymptotic standard\n"
      "deviations wide, two-sided unless --sided says otherwise; the CUSUM\n"
      "chart reference value K and decision interval H (upper unless --sided);\n"
      "the Shewhart chart of individuals limits at +-C (default 3) and the runs\n"
      "rules R. DELTA is in the chart's direction (a lower chart detects\n"
      "DELTA < 0; the two-sided charts are symmetric).\n"
      "\n"
      "Prints the ARL first, then what it is, for example\n"
      "\n"
      "  13070.83991  (ARL, accurate to 1.29e-11 relative; 144 nodes)\n"
      "\n"
      "from the accurate engine: the integral equation of the chart solved\n"
      "with an n-node rule grown until its error estimate meets the accuracy\n"
      "(1e-10 relative unless --accuracy says otherwise; the Shewhart chart is\n"
      "exact from its Markov chain, its states in place of nodes). With\n"
      "--rule 24 the value is the module's EWMAARL instead, through its\n"
      "catalogue as a host calls it: its fixed 24-node rule, fast, but off by\n"
      "up to about 10 % for small lambda; a warning on standard error gives\n"
      "the accurate value when the two differ by more than 1e-6 relative. A\n"
      "missing value says why on standard error.\n"
      "\n"
      "Each argument is a decimal, 0x and 16 hex digits (a bit pattern), or a\n"
      "host missing value (., .A to .Z, ._, .-); a decimal beyond the range of\n"
      "doubles is refused as out of range. Negative numbers are arguments; --\n"
      "ends the options.\n"
      "\n"
      "options:\n"
      "  --rule accurate|24  the accurate engine (default), or the module's\n"
      "                  24-node EWMAARL (the two-sided zero-state EWMA chart\n"
      "                  alone; its relative deviation from the accurate value\n"
      "                  is printed beside it)\n"
      "  --lambda L, --k K  EWMA: the chart's weight and limit width, in place\n"
      "                  of the arguments LAMBDA K\n"
      "  --reference K, --interval H  CUSUM: in place of the arguments K H\n"
      "  --shifts S      the shifts FROM:TO:STEP or D[,D...] (0 to 1024), in\n"
      "                  place of DELTA: one line (row) per shift\n"
      "  --exact         the ARL with 17 digits and its bit pattern\n"
      "  --format text|csv|json  text (default), or one CSV row or JSON object\n"
      "                  per shift: chart, sided, the chart's parameters,\n"
      "                  head_start, steady_state, subgroup, delta, arl, ats\n"
      "                  (with --sample-interval), rel_err (the relative\n"
      "                  accuracy: the engine's error estimate, or the 24-node\n"
      "                  value's deviation from the accurate one), nodes, rule,\n"
      "                  status (ok, or why there is no value)\n"
      "  --na TEXT       a missing number in CSV (default: an empty field)\n"
      "  --quiet         no warning about the 24-node value's accuracy\n"
      "  --accuracy EPS  the relative accuracy of the accurate engine (default\n"
      "                  1e-10, from 1e-14 to below 1; with --rule 24 the\n"
      "                  accuracy of the value it is checked against). The\n"
      "                  estimate is the change from the rule with half the\n"
      "                  nodes plus the rounding the solve leaves, which grows\n"
      "                  with the run length (about 4e-19 per unit of it); a\n"
      "                  run length too long for EPS (1e-13 at a run length of\n"
      "                  1e6) has no value (exit status 3)\n",
      out);
  std::fputs(SAMPLING_OPTION_HELP, out);
  // This text is a string_view, which does not promise a terminating zero, so it is written by its
  // length with fwrite where the other pieces go through fputs.
  const std::string_view chart_help = chart_shape_option_help();
  std::fwrite(chart_help.data(), 1, chart_help.size(), out);
  std::fputs(CHART_FAMILY_HELP, out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs("                  (only --rule 24 loads the module)\n", out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs(
      "\n"
      "exit status: 0 a value (for every shift), 3 no value (a missing\n"
      "argument, the engine did not converge or the run length is beyond the\n"
      "range of doubles; with --rule 24 the module's RC_MISSING), 4 an argument\n"
      "outside its domain (the message names it and its range; with --rule 24\n"
      "the module's RC_INVALID_ARG), 5 a floating-point fault, 2 a usage error,\n"
      "1 any other error (for example the module cannot be loaded). With\n"
      "several shifts the largest of their statuses.\n",
      out);
}

// A token that starts like a negative number is an argument, not an option.
bool looks_negative_number(const char* s) { return s[0] == '-' && (s[1] == '.' || (s[1] >= '0' && s[1] <= '9')); }

// A leading dash alone does not make an option: -0.5 and -.5 are shifts for a lower chart and must
// reach the positional arguments, while -h and --rule stay options. The test looks no further than
// the character after the dash.
bool is_option(const char* word) { return dashed_word(word) && !looks_negative_number(word); }

// The option table in parse_arl_options holds the addresses of these fields and the parser writes
// through them, so the object has to stay in place while the command line is read. arl_run then
// keeps a reference to it for the whole run.
struct arl_options {
  bool help = false;
  bool exact = false;
  bool quiet = false;
  arl_rule rule = arl_rule::ACCURATE;
  output_format format = output_format::TEXT;
  const char* na = "";
  shift_option shifts;
  sampling_values sampling;
  chart_group group;  // --chart, the chart's options and --accuracy (in group.shape)
  const char* module = nullptr;
  std::vector<const char*> arguments;
};

// Reads the command line into `opts`; false after saying what is wrong.
bool parse_arl_options(int argc, char** argv, arl_options& opts) {
  std::vector<cli_option> options = {
      {"--help", &opts.help, true},
      {"-h", &opts.help, true},
      {"--exact", &opts.exact},
      {"--quiet", &opts.quiet},
      module_path_option(&opts.module),
      {"--rule", nullptr, false, take_rule, &opts.rule, RULE_NEEDS},
      {"--format", nullptr, false, take_format, &opts.format, FORMAT_NEEDS},
      {"--na", nullptr, false, take_missing_text, &opts.na, MISSING_TEXT_NEEDS},
      shifts_option(&opts.shifts),
  };
  const auto sampling = sampling_option_entries(&opts.sampling);
  options.insert(options.end(), sampling.begin(), sampling.end());
  // The chart family has to be known before the table is complete, because the family decides
  // which parameter options exist (--lambda and --k, or --reference and --interval). Hence this
  // first pass over argv, ahead of the real parse.
  const chart_command_line line = split_chart_groups(argc, argv);
  if (!line.charts.empty()) {
    std::fputs("zobekrun arl: one --chart at a time (profile and plot compare charts)\n", stderr);
    return false;
  }
  const chart_family family = line.families[0];
  const std::vector<cli_option> chart = chart_argument_entries(opts.group, family);
  options.insert(options.end(), chart.begin(), chart.end());
  // Kept in a named variable because the syntax below holds a bare pointer to its characters,
  // which must remain valid until parse_command_line returns.
  const std::string too_many = "too many arguments: expected " + argument_words(family);
  // The family's own argument count leaves out the shift, so one is added for DELTA: an EWMA chart
  // has LAMBDA and K and accepts three words.
  const command_syntax syntax{"arl", options, is_option, traits_of(family).arguments + 1, too_many.c_str()};
  return parse_command_line(argc, argv, syntax, opts.arguments);
}

// What one evaluation gave: a run length with its accuracy, or why there is
// none (the status column's words, a message for standard error and the
// exit status).
struct arl_result {
  // The defaults describe a success that still lacks its numbers: a path that finds a value fills
  // in what it knows, and failure() changes the exit status instead. Code that reads arl should
  // ask ok() first, since a failed result leaves it NaN.
  double arl = NOT_A_NUMBER;
  double rel_err = NOT_A_NUMBER;
  int32_t nodes = -1;  // -1: none to report
  std::string status = STATUS_OK;
  std::string message;  // for standard error; empty for a value
  int exit = EXIT_ARL_OK;
  bool ok() const { return exit == EXIT_ARL_OK; }
};

// Leaves arl and rel_err NaN and nodes at -1, so a CSV or JSON row for a failed shift still has
// all its columns. The status goes into that row, the message to standard error; they are passed
// separately because their wording differs.
arl_result failure(int exit, std::string status, std::string message) {
  arl_result r;
  r.exit = exit;
  r.status = std::move(status);
  r.message = std::move(message);
  return r;
}

std::string fault_text(uint32_t code) {
  const char* name = fault_name(code);
  char text[96];
  // The code is padded to eight hex digits, so 0x1F reads 0x0000001F. A code without a name gives
  // a null pointer, which must not reach %s, hence the substitute text.
  std::snprintf(text, sizeof text, "fault 0x%08" PRIX32 " (%s)", code, name != nullptr ? name : "unknown fault");
  return text;
}

// No value to the accuracy asked for, in words: the status, the nodes of the
// largest rule tried and the last estimate where there was one.
std::string unmet_words(const accurate_arl_result& r) {
  char text[128];
  // NaN is tested before the status, because an estimate exists once two rules have each given a
  // value; without this branch the text would print nan as if it were an estimate.
  if (std::isnan(r.error)) {
    std::snprintf(text, sizeof text, " (%d nodes; no two rules gave a value to compare)", r.nodes);
  } else if (r.status == ARL_ENGINE_IMPRECISE) {
    std::snprintf(text, sizeof text, " (%d nodes; rounding estimate %.2e)", r.nodes, r.error);
  } else {
    std::snprintf(text, sizeof text, " (%d nodes; last error estimate %.2e)", r.nodes, r.error);
  }
  return chart_status_text(r.status) + std::string(text);
}

// The result of the accurate engine's outcome.
arl_result accurate_result(const accurate_outcome& a, const any_chart& c, double eps) {
  // The fault flag is tested before the result is touched: after a fault there is no engine status
  // to interpret, and the exit status has to be 5 rather than one derived from a.result.
  if (a.faulted) {
    const std::string f = fault_text(a.fault_code);
    return failure(EXIT_ARL_FAULT, "fault: " + f, f + " in the accurate engine");
  }
  const accurate_arl_result& r = a.result;
  if (r.status == ARL_ENGINE_OK) {
    arl_result v;
    v.arl = r.arl;
    v.rel_err = r.error;
    v.nodes = r.nodes;
    return v;
  }
  std::string status = engine_status_word(r.status);
  switch (r.status) {
    case ARL_ENGINE_BAD_ARGUMENT:
      return failure(EXIT_ARL_INVALID, status,
                     std::string("the arguments are outside the chart's domain: ") +
                         (c.family == chart_family::EWMA ? traits_of(c.family).rl_domain : traits_of(c.family).arl_domain));
    // An accuracy below the floor counts as an argument outside its domain (exit 4), not as a
    // failure to converge (exit 3), since a longer computation would not help. This message is the
    // one use of eps in the function.
    case ARL_ENGINE_BELOW_FLOOR: {
      char text[160];
      std::snprintf(text, sizeof text,
                    "--accuracy %.3g is finer than the accurate engine's floor of %.0e, the finest relative accuracy "
                    "its arithmetic delivers",
                    eps, ACCURATE_ARL_MIN_EPS);
      return failure(EXIT_ARL_INVALID, status, text);
    }
    // Any status not named above means the engine ran but has no value to the accuracy asked for.
    // A status added to the engine later would land here too and exit with 3.
    default: return failure(EXIT_ARL_MISSING, status + ": " + unmet_words(r), unmet_words(r));
  }
}

// The shift the module's chart is computed at by the accurate engine: the
// chart is symmetric, so a negative shift is its magnitude, and one within
// ARL_TOL below 0 is 0, as the module snaps it.
double module_chart_shift(double delta) {
  // The comparison with ARL_TOL is strict, so a delta of exactly -ARL_TOL is mirrored to +ARL_TOL,
  // not snapped to 0. A shift of -0.5 is computed as 0.5.
  if (delta >= 0.0) return delta;
  return -delta < ARL_TOL ? 0.0 : -delta;
}

// The accurate engine: accurate_arl for the module's chart (the value
// EWMAARL is held to), the family's arl for any other.
accurate_outcome accurate_outcome_of(const any_chart& c, double delta, double eps, accurate_work& work) {
  // Both calls are guarded, so a floating-point fault comes back in the outcome for
  // accurate_result to report. They also share the caller's work area, which is handed on from one
  // shift to the next.
  if (is_module_chart(c)) return guarded_accurate_arl(module_chart_shift(delta), c.ewma.lambda, c.ewma.k, eps, 0, work);
  return guarded_chart_arl(c, delta, eps, 0, work.chart);
}

// Why the module's call that returned RC_MISSING has no value.
std::string module_missing_reason(const double args[3], int* slot) {
  // An exponent of all ones marks a NaN or an infinity, the form in which missing values arrive
  // here. The first such argument wins and its slot is counted from 1: with {0, missing, 2.7} the
  // slot is 2 and the returned text is empty, since the caller words that case itself.
  for (int i = 0; i < 3; ++i) {
    if (exponent_all_ones(as_bits(args[i]))) {
      *slot = i + 1;
      return {};
    }
  }
  *slot = 0;
  const double lambda = args[1];
  // No argument was missing, so the reason depends on the method: at lambda 1 the EWMA statistic
  // is the latest sample alone, a Shewhart chart, and the integral equation plays no part. Within
  // ARL_TOL of 1 counts as 1.
  if (lambda == 1.0 || std::fabs(1.0 - lambda) < ARL_TOL) {
    return "P(|X - delta| > k) is too small for a Shewhart run length (k is too wide)";
  }
  return "the 24-node integral-equation rule yields no usable run length for these arguments";
}

// The module's call, its outcome as a result.
arl_result module_result(const host::call_outcome& out, const double args[3]) {
  if (out.faulted) {
    const std::string f = fault_text(out.fault_code);
    return failure(EXIT_ARL_FAULT, "fault: " + f, f + ": the computation failed for these arguments");
  }
  // This stands before the return code is looked at, so that a result from a call that wrote over
  // its frame or its arguments is reported as an error with exit 1 and never printed as a run
  // length.
  if (!out.frame_intact || !out.args_intact) {
    char text[96];
    std::snprintf(text, sizeof text, "the module damaged the call frame (byte %d)", out.damaged_offset);
    return failure(EXIT_ARL_OTHER, std::string("fault: ") + text, text);
  }
  // Goes between the code's name and the reason in the messages below, for example "RC_MISSING
  // (120833): argument 2 ...". The buffer holds the longest 64-bit number with its brackets.
  char code[48];
  std::snprintf(code, sizeof code, " (%" PRId64 "): ", out.rc);
  switch (out.rc) {
    case RC_OK: {
      arl_result v;
      v.arl = out.result;
      // rel_err stays NaN at this point; rule_24_result fills it once the accurate engine has
      // given a value to compare with.
      v.nodes = 24;
      return v;
    }
    case RC_MISSING: {
      int slot = 0;
      std::string reason = module_missing_reason(args, &slot);
      if (slot > 0) reason = "argument " + std::to_string(slot) + " (" + ARL_ARG_NAMES[slot - 1] + ") is missing";
      return failure(EXIT_ARL_MISSING, "missing: " + reason, "RC_MISSING" + std::string(code) + reason);
    }
    case RC_INVALID_ARG: {
      std::string reason = "no argument was flagged";
      // The slot comes from the module and is used as an index less one, so it is held to 1 to 3
      // first. Any other number, 0 included, keeps the general wording above.
      if (out.flagged_slot >= 1 && out.flagged_slot <= 3) {
        reason = "argument " + std::to_string(out.flagged_slot) + " (" + ARL_ARG_NAMES[out.flagged_slot - 1] +
                 ") is out of its domain: " + domain_rule(out.flagged_slot);
      }
      return failure(EXIT_ARL_INVALID, "invalid argument: " + reason, "RC_INVALID_ARG" + std::string(code) + reason);
    }
    default: {
      const std::string text = "unknown return code " + std::to_string(out.rc);
      return failure(EXIT_ARL_OTHER, "fault: " + text, text);
    }
  }
}

// Everything the evaluations share.
struct arl_run {
  // Stores a reference, not a copy: the options must outlive the run. In cmd_arl both are locals,
  // with the options declared first.
  explicit arl_run(const arl_options& o) : opts(o) {}
  const arl_options& opts;
  any_chart chart;
  chart_values values;
  double eps = TOOL_DEFAULT_ACCURACY;
  // Null unless --rule 24 is in force. cmd_arl sets it from the open session before run_arl
  // starts, and rule_24_result calls it without a test.
  catalogue_function entry = nullptr;  // --rule 24
  accurate_work work;
  std::string last_message;  // the message said last, not said again for the next shift
};

// The 24-node value at the module's arguments, measured against the
// accurate engine; a warning when it is more than WARN_DEVIATION off.
arl_result rule_24_result(arl_run& run, double delta, std::string* warning) {
  // The order is that of the module's slots 1 to 3. module_result names arguments by the same
  // positions, so reordering these would put the wrong name into its messages.
  const double args[3] = {delta, run.chart.ewma.lambda, run.chart.ewma.k};
  arl_result r = module_result(host::call_function(run.entry, args, 3), args);
  if (!r.ok()) return r;
  // The arguments as the accurate engine takes them: the module snaps a
  // delta a little below 0 to 0, and a lambda within rounding of 1 to 1.
  const double lambda = args[1] > 1.0 ? 1.0 : args[1];
  const accurate_outcome a = guarded_accurate_arl(args[0] < 0.0 ? 0.0 : args[0], lambda, args[2], run.eps, 0, run.work);
  // A check that fails does not take the module's value away: the result keeps exit status 0,
  // rel_err remains NaN, label_of says the value was not checked, and the reason goes out as a
  // warning.
  if (!a.ok()) {
    *warning = std::string("the accurate engine could not check this value: ") +
               (a.faulted ? "a floating-point fault" : chart_status_text(a.result.status));
    return r;
  }
  // The deviation is relative to the accurate value. For delta 1, lambda 0.02, k 3.5 the values
  // 19.79315534 and 22.29196109 give about 0.112, far above 1e-6, so the warning is set; the
  // 24-node value is still the one returned.
  r.rel_err = std::fabs(r.arl - a.result.arl) / a.result.arl;
  if (r.rel_err > WARN_DEVIATION) {
    *warning = "the 24-node value " + run_length_text(r.arl, run.opts.exact) + " (delta " + shortest(args[0]) +
               ", lambda " + shortest(args[1]) + ", k " + shortest(args[2]) + ") is off by " +
               rel_err_text(r.rel_err, "") + " relative; the accurate value is " +
               run_length_text(a.result.arl, run.opts.exact);
  }
  return r;
}

// One evaluation at shift i.
arl_result evaluate(arl_run& run, size_t i, std::string* warning) {
  const chart_family f = run.chart.family;
  const double given = from_bits(run.values.shifts[i]);
  const bool given_missing = exponent_all_ones(as_bits(given));
  if (run.opts.rule == arl_rule::ACCURATE) {
    // A missing argument has no value (the module's call says the same of
    // its own, under --rule 24).
    const int missing = missing_parameter(run.chart, run.values);
    if (given_missing) {
      return failure(EXIT_ARL_MISSING, "missing: argument 1 (delta) is missing", "argument 1 (delta) is missing");
    }
    if (missing >= 0) {
      // The number is the word's position as typed. The parameter index counts from 0, and DELTA
      // comes ahead of the parameters unless --shifts replaces it: a missing first parameter is
      // argument 2 after a DELTA, but argument 1 with --shifts.
      const size_t slot = static_cast<size_t>(missing) + (run.opts.shifts.given ? 1 : 2);
      const std::string words = "argument " + std::to_string(slot) + " (" +
                                argument_name(f, static_cast<size_t>(missing) + 1) + ") is missing";
      return failure(EXIT_ARL_MISSING, "missing: " + words, words);
    }
  }
  // A missing shift skips the subgroup conversion and keeps its bit pattern, so that under --rule
  // 24 the module receives it and answers with RC_MISSING itself. Under the accurate rule that
  // case has already returned.
  const double delta = given_missing ? given : statistic_shift(given, run.opts.sampling);
  if (run.opts.rule == arl_rule::RULE_24) return rule_24_result(run, delta, warning);
  // Tests the shift as the user gave it, before conversion, and ahead of the engine call, so the
  // message can be about the shift; the engine's own refusal would merely cite the domain of the
  // whole chart. The module's rule has left by now and judges its arguments itself.
  const std::string fault = shift_domain_fault(run.chart, given, run.opts.sampling);
  if (!fault.empty()) return failure(EXIT_ARL_INVALID, "invalid argument: " + fault, fault);
  return accurate_result(accurate_outcome_of(run.chart, delta, run.eps, run.work), run.chart, run.eps);
}

// The label after the value: what it is, by which rule, how accurate.
std::string label_of(const arl_run& run, size_t i, const arl_result& r) {
  std::string label = "ARL";
  if (run.opts.shifts.given) label += " at delta " + run.values.shift_words[i];
  if (run.opts.rule == arl_rule::RULE_24) {
    label += ", 24-node rule; ";
    label += std::isnan(r.rel_err) ? std::string("not checked against the accurate engine")
                                   : rel_err_text(r.rel_err, "") + " relative from the accurate value";
  } else {
    label += ", accurate to " + rel_err_text(r.rel_err, "") + " relative; ";
    // Zero nodes is a real answer, a value that needed no rule, and differs from the -1 of a
    // result with nothing to report. For 144 nodes the label ends "; 144 nodes", for a single one
    // "; 1 node".
    if (r.nodes == 0) {
      label += "closed form";
    } else {
      const bool states = run.chart.family == chart_family::SHEWHART;
      label += std::to_string(r.nodes) + (states ? " state" : " node") + (r.nodes == 1 ? "" : "s");
    }
  }
  if (run.opts.sampling.subgroup != 1) label += "; subgroups of " + std::to_string(run.opts.sampling.subgroup);
  if (run.opts.sampling.has_time()) {
    label += "; ATS " + run_length_text(time_to_signal(r.arl, run.opts.sampling), run.opts.exact) +
             " at a sample interval of " + shortest(run.opts.sampling.interval);
  }
  return label;
}

void print_text(const arl_run& run, size_t i, const arl_result& r) {
  std::string value = run_length_text(r.arl, run.opts.exact);
  if (run.opts.exact) {
    char bits[24];
    // The pattern has the form the command accepts as an argument, 0x and 16 hex digits, so the
    // exact double can be passed on without any decimal rounding.
    std::snprintf(bits, sizeof bits, " 0x%016" PRIX64, as_bits(r.arl));
    value += bits;
  }
  std::printf("%s  (%s)\n", value.c_str(), label_of(run, i, r).c_str());
}

// Names the columns in the order in which write_record emits the fields. The two must change
// together, including the condition on ats, or values would land under the wrong names.
std::vector<output_column> arl_columns(const arl_run& run) {
  std::vector<output_column> cols = chart_columns(run.chart.family);
  cols.push_back({"delta", column_kind::NUMBER});
  cols.push_back({"arl", column_kind::NUMBER});
  if (run.opts.sampling.has_time()) cols.push_back({"ats", column_kind::NUMBER});
  cols.insert(cols.end(), {{"rel_err", column_kind::NUMBER},
                           {"nodes", column_kind::INTEGER},
                           {"rule", column_kind::TEXT},
                           {"status", column_kind::TEXT}});
  return cols;
}

void write_record(record_output& out, const arl_run& run, size_t i, const arl_result& r) {
  // --exact widens the run length and the time to signal alone; the shift and rel_err keep their
  // usual form.
  const int digits = run.opts.exact ? 17 : NUMBER_SHORTEST;
  any_chart c = run.chart;
  write_chart_fields(out, c, run.opts.sampling.subgroup);
  out.number(from_bits(run.values.shifts[i]));
  out.number(r.arl, digits);
  if (run.opts.sampling.has_time()) out.number(time_to_signal(r.arl, run.opts.sampling), digits);
  out.number(r.rel_err);
  // Engine failures arrive without a node count of their own here, and the ok() test keeps the
  // field missing for any result that has no value, whatever nodes holds.
  if (r.nodes >= 0 && r.ok()) {
    out.integer(r.nodes);
  } else {
    out.missing();
  }
  out.text(run.opts.rule == arl_rule::RULE_24 ? "24" : "accurate");
  out.text(r.status);
}

// Says a message on standard error once (the same message for the next
// shift is not repeated), after what standard output holds so far.
void say(arl_run& run, size_t i, const std::string& message, bool warning) {
  // The comparison is made before the shift is prefixed: with lambda missing and three shifts, one
  // line appears, carrying the first shift. Just the last message is remembered, so one that
  // returns after a different one is said again. Accuracy warnings contain their delta and thus
  // differ between shifts.
  if (message.empty() || message == run.last_message) return;
  run.last_message = message;
  // Standard output is buffered and standard error normally is not; without the flush a message
  // could appear ahead of the rows of earlier shifts when both go to one terminal.
  std::fflush(stdout);
  const std::string where = run.opts.shifts.given ? "delta " + run.values.shift_words[i] + ": " : "";
  std::fprintf(stderr, "zobekrun arl: %s%s%s\n", warning ? "warning: " : "", where.c_str(), message.c_str());
}

int run_arl(arl_run& run) {
  const arl_options& opts = run.opts;
  std::unique_ptr<record_output> records;
  if (opts.format != output_format::TEXT) {
    records = std::make_unique<record_output>(stdout, opts.format, arl_columns(run), opts.na);
  }
  int status = EXIT_ARL_OK;
  for (size_t i = 0; i < run.values.shifts.size(); ++i) {
    std::string warning;
    const arl_result r = evaluate(run, i, &warning);
    // A failed shift does not end the loop: the remaining shifts are still evaluated. Warnings
    // leave the status alone.
    status = std::max(status, r.exit);
    if (records) {
      // In CSV and JSON a failed shift gets its row with the reason in the status column. In text
      // it prints nothing on standard output and is known by its message alone.
      write_record(*records, run, i, r);
    } else if (r.ok()) {
      print_text(run, i, r);
    }
    say(run, i, r.message, false);
    // --quiet silences warnings; the reason for a missing value, said just above, is given
    // regardless.
    if (!opts.quiet) say(run, i, warning, true);
  }
  if (records) records->finish();
  return status;
}

}  // namespace

// Settles everything that can be refused as a usage error before the module is opened, then
// evaluates. The chart is built in two steps, its shape from the options and its parameters from
// set_arguments, and both must be done before run_arl, which reads lambda and k from the chart.
int cmd_arl(int argc, char** argv) {
  arl_options opts;
  if (!parse_arl_options(argc, argv, opts)) return EXIT_ARL_USAGE;
  if (opts.help) {
    usage(stdout);
    return finish_output("zobekrun arl", EXIT_ARL_OK);
  }
  arl_run run{opts};
  run.eps = opts.group.shape.accuracy;
  if (!chart_of_group("arl", opts.group, &run.chart)) return EXIT_ARL_USAGE;
  // The module's function takes delta, lambda and k and nothing else, so a chart of another family
  // or shape is refused here; otherwise its extra settings would be dropped without a word and the
  // value would belong to a different chart.
  if (opts.rule == arl_rule::RULE_24) {
    if (run.chart.family != chart_family::EWMA) {
      std::fprintf(stderr,
                   "zobekrun arl: --rule 24 is the host's two-sided zero-state EWMA chart: it takes no --chart %s\n",
                   family_option_word(run.chart.family));
      return EXIT_ARL_USAGE;
    }
    if (!is_module_chart(run.chart)) {
      std::fputs(
          "zobekrun arl: --rule 24 is the host's two-sided zero-state chart: it takes no --sided upper or lower, "
          "--head-start or --steady-state\n",
          stderr);
      return EXIT_ARL_USAGE;
    }
  }
  if (!read_chart_values("arl", opts.group, opts.arguments, opts.shifts.if_given(), run.values)) {
    return EXIT_ARL_USAGE;
  }
  // Parameters are held as bit patterns, which lets evaluate recognise a missing one later; here
  // they become the doubles the chart works with.
  double after_delta[MAX_CHART_ARGUMENTS - 1] = {from_bits(run.values.parameters[0]),
                                                 from_bits(run.values.parameters[1])};
  set_arguments(run.chart, after_delta);

  // Declared outside the branch so that it lives until run_arl has returned: run.entry is taken
  // from it and is called once for each shift.
  ewmaarl_session session;
  if (opts.rule == arl_rule::RULE_24) {
    std::string error;
    if (!open_ewmaarl(opts.module, session, error)) {
      std::fprintf(stderr, "zobekrun arl: %s\n", error.c_str());
      return EXIT_ARL_OTHER;
    }
    run.entry = session.entry;
  }
  // run_arl completes first, as its status is the argument; finish_output then settles standard
  // output and has the last word on the exit status.
  return finish_output("zobekrun arl", run_arl(run));
}

}  // namespace zbk::cli
