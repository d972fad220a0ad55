// zobekrun rl-dist: the run-length distribution of an EWMA chart, or its
// quantiles, with their accuracy (charts/run_length.h).
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "charts/run_length.h"
#include "host/cli/chart_arguments.h"
#include "host/cli/chart_group.h"
#include "host/cli/chart_options.h"
#include "host/cli/commands.h"
#include "host/cli/number_text.h"
#include "host/cli/options.h"
#include "host/cli/progress_line.h"
#include "host/cli/record_output.h"
#include "host/cli/sampling_options.h"
#include "host/cli/rl_dist_picture.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

// Turns one rl-dist command line into tables of a run-length distribution or its quantiles, as
// text, CSV or JSON records, or a picture. cmd_rl_dist picks the chart family first, builds the
// option list for it, then checks the chart, the shifts and the conflicts between options before
// computing anything. Each shift then goes to print_distribution or print_quantiles, which call
// the library through a visitor for the family's record. A watch object alive during each of these
// calls ties the progress line and SIGINT to the computation through the accuracy's monitor, and
// the printing loops read the same interrupt flag. The exit status comes back up through the
// return values, and the first one that is not 0 ends the loop over the shifts.
constexpr int EXIT_RL_OK = 0;
constexpr int EXIT_RL_FAILED = 1;  // the computation gave a status, not a number
constexpr int EXIT_RL_USAGE = 2;
constexpr int EXIT_RL_INTERRUPTED = 130;  // stopped by SIGINT, as a shell reports it

// Used in cmd_rl_dist when opts.upto is still 0. The help text spells out 100 by hand, so a change
// here must be made there too.
constexpr int64_t DEFAULT_UPTO = 100;
// Also written out as 67108864 in the needs text of --upto in rl_option_entries; the two must
// agree.
constexpr int64_t MAX_UPTO = int64_t{1} << 26;  // 67108864 lines
// The limit take_levels enforces. The number 64 is repeated in the usage text and in the needs
// text of --quantile.
constexpr int32_t MAX_QUANTILES = 64;

// The stream is a parameter, but the caller here passes stdout, since help that was asked for is
// normal output and ends with status 0.
void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun rl-dist [OPTION ...] [--] DELTA LAMBDA K\n"
      "       zobekrun rl-dist [OPTION ...] --lambda L --k K [--shifts S | DELTA]\n"
      "       zobekrun rl-dist --chart cusum [OPTION ...] [--] DELTA K H\n"
      "       zobekrun rl-dist --chart cusum [OPTION ...] --reference K --interval H [--shifts S | DELTA]\n"
      "       zobekrun rl-dist --chart shewhart [--rules R] [--limit C] [OPTION ...] [--shifts S | DELTA]\n"
      "\n"
      "How the run length of a control chart is spread: the probability that\n"
      "the chart has signalled by sample n, or the samples by which it signals\n"
      "with a given probability (its quantiles), for a mean shift DELTA. For\n"
      "example, how likely a false alarm is within the first 100 samples:\n"
      "\n"
      "  zobekrun rl-dist --upto 100 0 0.1 2.7\n"
      "  zobekrun rl-dist --quantile 0.05,0.5,0.95 --lambda 0.1 --k 2.7 1\n"
      "\n"
      "The EWMA chart has weight LAMBDA and limits K asymptotic standard\n"
      "deviations wide; DELTA is in the chart's direction (a lower chart detects\n"
      "DELTA < 0). The values come from the accurate engine (the chart's\n"
      "integral equation on an n-node rule grown until its error estimate\n"
      "meets the accuracy). With --chart cusum: of the one-sided CUSUM chart\n"
      "(upper unless --sided lower) with reference value K and decision\n"
      "interval H; with --chart shewhart: of the Shewhart chart of individuals\n"
      "with the runs rules R and limits +-C, exact from its Markov chain.\n"
      "\n"
      "Prints a heading with the chart, its ARL (the distribution's mean) and the\n"
      "accuracy, then one line per n: n, P(RL <= n) and P(RL > n) (10 significant\n"
      "digits). With --quantile, one line per ALPHA instead: ALPHA, the smallest n\n"
      "with P(RL <= n) >= ALPHA, and its margin (how far ALPHA is from P(RL <= n)\n"
      "and P(RL <= n - 1): the quantile is certain where the margin exceeds the\n"
      "accuracy of the probabilities there; a warning on standard error says\n"
      "where it does not). With --sample-interval T a last column gives the\n"
      "time, T n, and the heading the average time to signal.\n"
      "\n"
      "options:\n"
      "  --upto N        P(RL <= n) for n = 1 .. N (default 100)\n"
      "  --quantile A[,A...]  the ALPHA-quantiles, 0 < ALPHA < 1 (up to 64);\n"
      "                  not with --upto\n"
      "  --lambda L, --k K  EWMA: the chart's weight and limit width, in place\n"
      "                  of the arguments LAMBDA K\n"
      "  --reference K, --interval H  CUSUM: in place of the arguments K H\n"
      "  --shifts S      the shifts FROM:TO:STEP or D[,D...] (0 to 1024), in\n"
      "                  place of DELTA: one table per shift\n"
      "  --format text|csv|json  text (default), or CSV rows or JSON objects,\n"
      "                  nothing else: the chart's columns (chart, sided, its\n"
      "                  parameters, head_start, steady_state, subgroup), delta,\n"
      "                  then n, cdf, survival, [time,] arl, rel_err, [ats,]\n"
      "                  abs_err (the probabilities' accuracy), nodes; with\n"
      "                  --quantile alpha, quantile, margin, [time,] abs_err,\n"
      "                  nodes, note (uncertain where the margin is not above\n"
      "                  abs_err)\n"
      "  --na TEXT       a missing number in CSV (default: an empty field)\n",
      out);
  // These fragments come from the shared headers, so their wording is changed there. The order of
  // the calls is the order of the sections on the screen.
  std::fputs(RL_DIST_PICTURE_HELP, out);
  std::fputs(PICTURE_OPTIONS_HELP, out);
  std::fputs(SAMPLING_OPTION_HELP, out);
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(CHART_FAMILY_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs(
      "\n"
      "A long computation shows its progress on standard error when that is a\n"
      "terminal, and stops at an interrupt (Ctrl-C) after a whole line; one\n"
      "that would take more than about a minute stops with a message.\n"
      "\n"
      "exit status: 0 done, 1 no value for these arguments (no convergence or\n"
      "no usable solution: the reason on standard error), 2 a usage error or an\n"
      "argument outside its domain (the message names it and its range), 130\n"
      "interrupted\n",
      out);
}

// Lets a negative shift stand as a plain argument: "-1" and "-.5" count as numbers, while "-h",
// "-inf" and a lone "-" do not. The tests run left to right and stop at the terminator, so an
// empty string is never read past its end.
bool looks_negative_number(const char* s) { return s[0] == '-' && (s[1] == '.' || (s[1] >= '0' && s[1] <= '9')); }

// Handed to the parser as its test for options. Without the second half, the DELTA of a lower
// chart, say -0.5, would be taken for an unknown option.
bool is_option(const char* word) { return dashed_word(word) && !looks_negative_number(word); }

// Writes the target only on success. The lower bound of 1 matters beyond the range itself: it
// keeps 0 free to mean "not given" in rl_options.upto.
bool take_upto(const char* text, void* target) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // Empty text leaves end at text, and "100x" leaves it at the x, so both fail. A number too large
  // for long long comes back from strtoll as LLONG_MAX, which is above MAX_UPTO and fails here
  // too, with no look at errno.
  if (end == text || *end != '\0' || v < 1 || v > MAX_UPTO) return false;
  *static_cast<int64_t*>(target) = v;
  return true;
}

// Gives a finite double or false. The number is read as bits first, because read_number accepts a
// bit pattern as well as a decimal; its other forms are turned down.
bool read_double(const char* text, double* x) {
  uint64_t bits = 0;
  const number_form form = read_number(trim_blanks(text), bits);
  if (form != number_form::DECIMAL && form != number_form::BIT_PATTERN) return false;
  *x = from_bits(bits);
  // *x is already written at this point, so a caller must not use it after a false: a bit pattern
  // for infinity or NaN gets this far and is refused only here.
  return std::isfinite(*x);
}

// A comma-separated list of levels in (0, 1).
bool take_levels(const char* text, void* target) {
  // The parser passes a void pointer, so this cast relies on the --quantile entry pointing at a
  // std::vector<double>. Clearing first makes a repeated --quantile replace the earlier list, not
  // add to it.
  auto* levels = static_cast<std::vector<double>*>(target);
  levels->clear();
  std::string item;
  // The loop has no end condition because the terminator has to close the last item as a comma
  // does. For "0.05,0.5" the comma pushes 0.05, and the terminator pushes 0.5 and then breaks.
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      double a = 0.0;
      // The bounds are open: 0 and 1 are refused. Levels are kept in the order given, without
      // sorting or dropping duplicates, so the output rows follow the command line.
      if (!read_double(item.c_str(), &a) || !(a > 0.0 && a < 1.0)) return false;
      levels->push_back(a);
      item.clear();
      if (*p == '\0') break;
    } else {
      item.push_back(*p);
    }
  }
  // The count is checked after the whole list is read; a 65th level makes the option fail, it is
  // not cut off.
  return !levels->empty() && levels->size() <= static_cast<size_t>(MAX_QUANTILES);
}

// The option entries hold pointers into this object, so it must stay where it is from
// rl_option_entries until parsing is done.
struct rl_options {
  bool help = false;
  int64_t upto = 0;  // 0: not given (DEFAULT_UPTO)
  // Empty means --quantile was not given, and that alone decides between the distribution's table
  // and the quantiles' table.
  std::vector<double> levels;
  output_format format = output_format::TEXT;
  const char* na = "";
  shift_option shifts;
  sampling_values sampling;
  chart_group group;  // --chart, the chart's options and --accuracy (in group.shape)
  // A second name for group.shape, not a separate set of values. A copy of rl_options would still
  // refer to the group of the original, so pass this struct by reference.
  chart_option_values& chart = group.shape;
  picture_options picture;  // -o FILE: the distribution as a picture (rl_dist_picture.h)
  std::vector<const char*> arguments;
};

// The command's own options, before the chart's and the sampling's.
std::vector<cli_option> rl_option_entries(rl_options& opts) {
  // An entry with a flag sets a bool; one with a function hands its text to that function together
  // with the target, and the last string says what the option needs. The type behind each target
  // must match the cast in its function: int64_t for take_upto, a vector of doubles for
  // take_levels.
  return {
      {"--help", &opts.help, true},
      {"-h", &opts.help, true},
      {"--upto", nullptr, false, take_upto, &opts.upto, "a whole number from 1 to 67108864"},
      {"--quantile", nullptr, false, take_levels, &opts.levels,
       "levels between 0 and 1 separated by commas (at most 64)"},
      {"--format", nullptr, false, take_format, &opts.format, FORMAT_NEEDS},
      {"--na", nullptr, false, take_missing_text, &opts.na, MISSING_TEXT_NEEDS},
      shifts_option(&opts.shifts),
  };
}

// Why there is no value: the library's status in words, and for an argument
// outside the domain, the family's domain.
std::string status_words(chart_family family, int32_t status) {
  switch (status) {
    case ARL_ENGINE_BAD_ARGUMENT: return traits_of(family).rl_domain;
    case ARL_ENGINE_NOT_CONVERGED: return "no convergence to the accuracy asked for within the largest rule";
    // Two statuses share one sentence; the status number that fail prints after it still tells
    // them apart.
    case ARL_ENGINE_SINGULAR:
    case ARL_ENGINE_UNUSABLE: return "the rules give no usable solution for this chart";
    // Kept apart from the lack of convergence because the user can do something about it: ask for
    // less accuracy or, for the distribution, fewer rows.
    case RL_WORK_LIMIT:
      return "the work limit (about a minute) was reached before an answer: the chart settles too slowly into "
             "its geometric tail (a larger --accuracy may do; for the distribution, fewer rows with --upto)";
    default: return chart_status_text(status);
  }
}

// For a computation that gave a status in place of numbers. Usage errors do not come through here:
// they print their own message and return 2.
int fail(chart_family family, int32_t status) {
  std::fprintf(stderr, "zobekrun rl-dist: no value: %s (status %" PRId32 ")\n", status_words(family, status).c_str(),
               status);
  return EXIT_RL_FAILED;
}

// An interrupt stops the computation through its monitor, or the printing
// after the line being written.
volatile std::sig_atomic_t interrupted = 0;

extern "C" {
// Does nothing but set the flag, since little else is allowed in a signal handler. The flushing
// and the message wait until stopped runs in normal code.
static void rl_dist_on_interrupt(int) { interrupted = 1; }
}

// Watches a computation: the progress line (the distribution's steps over
// all the rules so far), and the interrupt.
struct watch {
  progress_line shown{"zobekrun rl-dist", "steps"};
  rl_monitor monitor;
  long long done = 0;  // steps of the earlier rules
  int64_t last = 0;    // the step last seen on the current rule
  watch() {
    // The lambda captures nothing and finds its watch through the context pointer. The step count
    // starts again with each rule, so a step lower than the last one marks a new rule and the
    // finished count is added to done. With steps 100, 300, then 50, done becomes 300 and the line
    // shows 350.
    monitor.proceed = [](void* context, int32_t, int64_t step) {
      auto* w = static_cast<watch*>(context);
      if (step < w->last) w->done += w->last;  // a new rule
      w->last = step;
      w->shown.update(w->done + static_cast<long long>(step));
      // False asks the computation to stop; the callers then see RL_STOPPED as its status.
      return interrupted == 0;
    };
    // The monitor keeps the address of this object, which is why copying is deleted below: a
    // copy's monitor would report to the original.
    monitor.context = this;
    // Cleared before the handler goes in, so that each table starts with a fresh flag.
    interrupted = 0;
    (void)std::signal(SIGINT, rl_dist_on_interrupt);
  }
  // Gives Ctrl-C its default action back. The watch is a local of the print functions and lives
  // until they return, so the handler covers the printing of rows as well as the computation.
  ~watch() { (void)std::signal(SIGINT, SIG_DFL); }
  watch(const watch&) = delete;
  watch& operator=(const watch&) = delete;
};

// Flushes first, so that rows already printed reach their destination before the message on
// standard error.
int stopped() {
  std::fflush(stdout);
  std::fputs("zobekrun rl-dist: interrupted\n", stderr);
  return EXIT_RL_INTERRUPTED;
}

// What every table of one command line shares: the options, the chart and,
// for CSV or JSON, the records.
struct rl_run {
  // A reference, so the options must outlive the run; both are locals of cmd_rl_dist, with opts
  // declared first.
  const rl_options& opts;
  any_chart chart;
  // Null for text output; the print functions test this pointer, not the format, to choose between
  // records and lines.
  std::unique_ptr<record_output> records;
  // Decides on the time columns. rl_columns and the code that writes rows must ask the same
  // question, or the fields would shift against their headings.
  bool timed() const { return opts.sampling.has_time(); }
};

// "# EWMA two-sided, zero state; delta 1, lambda 0.1, k 2.8", "# CUSUM
// upper, zero state; delta 1, k 0.5, h 4", "# Shewhart rules 1234, zero
// state; delta 1, c 3"; ", subgroup N" for a chart of means.
void heading(const rl_run& run, double delta) {
  // The parameter names and their number come from the family's traits, so a chart with one
  // parameter and a chart with two go through the same loop. The shift printed is the one the user
  // gave, not the statistic_shift handed to the library.
  const any_chart& c = run.chart;
  std::printf("# %s %s; delta %.10g", family_title(c.family), shape_words(c).c_str(), delta);
  const family_traits& t = traits_of(c.family);
  for (size_t i = 0; i < t.parameter_count; ++i) std::printf(", %s %.10g", t.parameters[i].name, parameter_value(c, i));
  if (run.opts.sampling.subgroup != 1) std::printf(", subgroup %" PRId32, run.opts.sampling.subgroup);
  std::printf("\n");
}

// The records' columns: the chart's, delta, then the table's.
std::vector<output_column> rl_columns(const rl_run& run, bool quantiles) {
  using k = column_kind;
  // The order here is a contract with the record loops in print_distribution and print_quantiles,
  // which write values by position. A column added, moved or made conditional here needs the same
  // change there. chart_columns is matched by write_chart_fields in those loops.
  std::vector<output_column> cols = chart_columns(run.chart.family);
  cols.push_back({"delta", k::NUMBER});
  if (quantiles) {
    cols.insert(cols.end(), {{"alpha", k::NUMBER}, {"quantile", k::INTEGER}, {"margin", k::NUMBER}});
    if (run.timed()) cols.push_back({"time", k::NUMBER});
    cols.insert(cols.end(), {{"abs_err", k::NUMBER}, {"nodes", k::INTEGER}, {"note", k::TEXT}});
  } else {
    cols.insert(cols.end(), {{"n", k::INTEGER}, {"cdf", k::NUMBER}, {"survival", k::NUMBER}});
    if (run.timed()) cols.push_back({"time", k::NUMBER});
    cols.insert(cols.end(), {{"arl", k::NUMBER}, {"rel_err", k::NUMBER}});
    if (run.timed()) cols.push_back({"ats", k::NUMBER});
    cols.insert(cols.end(), {{"abs_err", k::NUMBER}, {"nodes", k::INTEGER}});
  }
  return cols;
}

// The family's rl_distribution, its work area made here.
template <class Chart>
int32_t record_distribution(const Chart& chart, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                            double* below, rl_distribution_result* r) {
  // The size is asked for with the same chart, accuracy and upto as the call below, so the three
  // must be changed together. survival and below must each have room for upto values, with the
  // value for n at index n - 1.
  std::vector<double> work(static_cast<size_t>(rl_distribution_work_doubles(chart, acc, upto)));
  return rl_distribution(chart, delta, acc, upto, survival, below, work.data(), static_cast<int64_t>(work.size()), r);
}

int32_t distribution_of(const any_chart& c, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                        double* below, rl_distribution_result* r) {
  // any_chart holds the chart of whichever family was chosen; the generic lambda lets the compiler
  // pick the library overload for that family's record type.
  return visit_record(
      c, [&](const auto& record) { return record_distribution(record, delta, acc, upto, survival, below, r); });
}

// The family's rl_quantiles with each level's error, its work area made here.
template <class Chart>
int32_t record_quantiles(const Chart& chart, double delta, const rl_accuracy& acc, const std::vector<double>& levels,
                         int64_t* q, double* margin, double* level_error, rl_quantile_result* r) {
  const auto count = static_cast<int32_t>(levels.size());
  // Sized by the number of levels, as the distribution's work area is by its rows. The arrays q,
  // margin and level_error need one element per level; print_quantiles makes them so.
  std::vector<double> work(static_cast<size_t>(rl_quantile_work_doubles(chart, acc, count)));
  return rl_quantiles(chart, delta, acc, levels.data(), count, q, margin, level_error, work.data(),
                      static_cast<int64_t>(work.size()), r);
}

int32_t quantiles_of(const any_chart& c, double delta, const rl_accuracy& acc, const std::vector<double>& levels,
                     int64_t* q, double* margin, double* level_error, rl_quantile_result* r) {
  return visit_record(
      c, [&](const auto& record) { return record_quantiles(record, delta, acc, levels, q, margin, level_error, r); });
}

// The distribution's table at the shift `delta` as given (the chart sees
// its statistic_shift).
int print_distribution(rl_run& run, double delta, rl_accuracy acc, int64_t upto, picture_type type) {
  const any_chart& c = run.chart;
  // Both arrays are held whole before the first row is printed. At the largest --upto each takes
  // 67108864 x 8 bytes, or 512 MiB.
  std::vector<double> survival(static_cast<size_t>(upto));
  std::vector<double> below(static_cast<size_t>(upto));
  rl_distribution_result r;
  watch w;
  // acc was passed by value, so this pointer to the local watch ends with the call and does not
  // leak into the next shift's accuracy.
  acc.monitor = &w.monitor;
  const int32_t status =
      distribution_of(c, statistic_shift(delta, run.opts.sampling), acc, upto, survival.data(), below.data(), &r);
  // Takes the progress line away before anything else is written, on the failing paths too;
  // otherwise a message could land on the same terminal line.
  w.shown.clear();
  // Tested before the general failure, so that an interrupt ends with 130 and not with the "no
  // value" message and 1.
  if (status == RL_STOPPED) return stopped();
  if (status != ARL_ENGINE_OK) return fail(c.family, status);
  // The picture takes the place of the table: no heading or rows are printed, and the writer's
  // result becomes the exit status.
  if (run.opts.picture.output != nullptr) {
    return write_rl_dist_picture(run.opts.picture, type, c, delta, r, below.data(), upto);
  }
  const sampling_values& s = run.opts.sampling;
  if (run.records) {
    record_output& out = *run.records;
    for (int64_t n = 1; n <= upto; ++n) {
      // Tested between rows only, so an interrupt never leaves half a record behind.
      if (interrupted != 0) return stopped();
      const auto i = static_cast<size_t>(n - 1);
      // Fields go by position in the order of rl_columns. The ARL, its error and the nodes are the
      // same for each n, but are repeated so that a row can be read by itself.
      write_chart_fields(out, c, s.subgroup);
      out.number(delta);
      out.integer(n);
      out.number(below[i]);
      out.number(survival[i]);
      if (run.timed()) out.number(time_to_signal(static_cast<double>(n), s));
      out.number(r.mean);
      out.number(r.mean_error);
      if (run.timed()) out.number(time_to_signal(r.mean, s));
      out.number(r.error);
      out.integer(r.nodes);
    }
    return EXIT_RL_OK;
  }
  heading(run, delta);
  std::string ats;
  if (run.timed()) {
    ats = ", ATS " + significant_text(time_to_signal(r.mean, s), 10) + " at a sample interval of " + shortest(s.interval);
  }
  // Zero nodes means that no integration rule was used, so the heading names the closed form
  // instead of a node count. The records simply carry the 0.
  if (r.nodes == 0) {
    std::printf("# ARL %.10g (relative error %.1e)%s; probabilities to %.1e; closed form (geometric)\n", r.mean,
                r.mean_error, ats.c_str(), r.error);
  } else {
    std::printf("# ARL %.10g (relative error %.1e)%s; probabilities to %.1e; %" PRId32 " nodes\n", r.mean,
                r.mean_error, ats.c_str(), r.error, r.nodes);
  }
  std::printf(run.timed() ? "n P(RL<=n) P(RL>n) time\n" : "n P(RL<=n) P(RL>n)\n");
  for (int64_t n = 1; n <= upto; ++n) {
    if (interrupted != 0) return stopped();
    // Rows count samples from 1 and the arrays from 0: n = 1 reads index 0, and n = upto the last
    // element.
    const auto i = static_cast<size_t>(n - 1);
    std::printf("%" PRId64 " %.10g %.10g", n, below[i], survival[i]);
    if (run.timed()) std::printf(" %.10g", time_to_signal(static_cast<double>(n), s));
    std::printf("\n");
  }
  return EXIT_RL_OK;
}

// Follows print_distribution up to the status checks, then differs in that the warnings on
// standard error are given for text and records alike.
int print_quantiles(rl_run& run, double delta, rl_accuracy acc, const std::vector<double>& levels) {
  const any_chart& c = run.chart;
  std::vector<int64_t> q(levels.size());
  std::vector<double> margin(levels.size());
  std::vector<double> level_error(levels.size());
  rl_quantile_result r;
  watch w;
  acc.monitor = &w.monitor;
  const int32_t status = quantiles_of(c, statistic_shift(delta, run.opts.sampling), acc, levels, q.data(),
                                      margin.data(), level_error.data(), &r);
  w.shown.clear();
  if (status == RL_STOPPED) return stopped();
  if (status != ARL_ENGINE_OK) return fail(c.family, status);
  const sampling_values& s = run.opts.sampling;
  // Records are written in full here, and the loop further down then only adds the warnings. There
  // are at most 64 of them, so this loop does not look at the interrupt flag.
  if (run.records) {
    record_output& out = *run.records;
    for (size_t i = 0; i < levels.size(); ++i) {
      write_chart_fields(out, c, s.subgroup);
      out.number(delta);
      out.number(levels[i]);
      out.integer(q[i]);
      out.number(margin[i]);
      if (run.timed()) out.number(time_to_signal(static_cast<double>(q[i]), s));
      out.number(level_error[i]);
      out.integer(r.nodes);
      // The same test as the warning below, so a row marked "uncertain" has its message on
      // standard error. A margin equal to the error counts as uncertain.
      out.text(margin[i] > level_error[i] ? "" : "uncertain");
    }
  } else {
    heading(run, delta);
    if (r.nodes == 0) {
      std::printf("# probabilities to %.1e; closed form (geometric)\n", r.error);
    } else {
      std::printf("# probabilities to %.1e; %" PRId32 " nodes\n", r.error, r.nodes);
    }
    std::printf(run.timed() ? "alpha quantile margin time\n" : "alpha quantile margin\n");
  }
  // Runs for both kinds of output: it prints the rows for text, and for records it only looks for
  // uncertain levels.
  for (size_t i = 0; i < levels.size(); ++i) {
    if (interrupted != 0) return stopped();
    if (!run.records) {
      std::printf("%.10g %" PRId64 " %.1e", levels[i], q[i], margin[i]);
      if (run.timed()) std::printf(" %.10g", time_to_signal(static_cast<double>(q[i]), s));
      std::printf("\n");
    }
    // Written as a negation so that a NaN on either side also warns. With a margin of 1e-12 and a
    // level error of 1e-10, the true probability could lie on the other side of the level, and the
    // quantile could be a different n. The exit status stays 0.
    if (!(margin[i] > level_error[i])) {
      // Standard output may be buffered while standard error is not; the flush keeps the warning
      // after the row it speaks of.
      std::fflush(stdout);
      std::fprintf(stderr,
                   "zobekrun rl-dist: the %.10g-quantile is uncertain: P(RL <= n) is within the accuracy "
                   "(%.1e) of %.10g there\n",
                   levels[i], level_error[i], levels[i]);
    }
  }
  return EXIT_RL_OK;
}

}  // namespace

int cmd_rl_dist(int argc, char** argv) {
  rl_options opts;
  const chart_command_line line = split_chart_groups(argc, argv);
  // A non-empty list means charts to compare, which this command does not do.
  if (!line.charts.empty()) {
    std::fputs("zobekrun rl-dist: one --chart at a time\n", stderr);
    return EXIT_RL_USAGE;
  }
  // Needed before parsing, because the chart's options, the number of arguments and the wording of
  // the errors depend on the family.
  const chart_family family = line.families[0];
  std::vector<cli_option> options = rl_option_entries(opts);
  const auto sampling = sampling_option_entries(&opts.sampling);
  options.insert(options.end(), sampling.begin(), sampling.end());
  const std::vector<cli_option> chart_entries = chart_argument_entries(opts.group, family);
  options.insert(options.end(), chart_entries.begin(), chart_entries.end());
  const std::vector<cli_option> picture_entries = picture_option_entries(opts.picture, true);
  options.insert(options.end(), picture_entries.begin(), picture_entries.end());
  // Kept in a named string because the syntax holds a pointer to its characters; a temporary would
  // be gone before parsing.
  const std::string too_many = "too many arguments: expected " + argument_words(family);
  const command_syntax syntax{"rl-dist", options, is_option, traits_of(family).arguments + 1, too_many.c_str()};
  if (!parse_command_line(argc, argv, syntax, opts.arguments)) return EXIT_RL_USAGE;
  // Looked at before the chart is checked, so --help works without a DELTA or chart parameters.
  if (opts.help) {
    usage(stdout);
    return EXIT_RL_OK;
  }
  // The chart starts empty and is filled in two steps: chart_of_group sets it up from the options,
  // then set_arguments puts in the numeric parameters once none is missing.
  rl_run run{opts, {}, nullptr};
  if (!chart_of_group("rl-dist", opts.group, &run.chart)) return EXIT_RL_USAGE;
  chart_values values;
  if (!read_chart_values("rl-dist", opts.group, opts.arguments, opts.shifts.if_given(), values)) {
    return EXIT_RL_USAGE;
  }
  // A missing value: the distribution needs a number.
  const int missing = missing_parameter(run.chart, values);
  // Values are still bit patterns here, and an exponent of all ones is an infinity or a NaN, which
  // is how a missing DELTA shows. With --shifts there is no DELTA argument to name, so the test is
  // skipped.
  if (!opts.shifts.given && exponent_all_ones(values.shifts[0])) {
    std::fputs("zobekrun rl-dist: argument 1 (delta) is missing: the distribution needs a number\n", stderr);
    return EXIT_RL_USAGE;
  }
  if (missing >= 0) {
    // missing counts the parameters after DELTA from 0. On an EWMA chart missing = 0 is LAMBDA:
    // argument 2 of DELTA LAMBDA K, but argument 1 when --shifts has taken the place of DELTA.
    std::fprintf(stderr, "zobekrun rl-dist: argument %zu (%s) is missing: the distribution needs a number\n",
                 static_cast<size_t>(missing) + (opts.shifts.given ? 1 : 2),
                 argument_name(family, static_cast<size_t>(missing) + 1));
    return EXIT_RL_USAGE;
  }
  // Turned into doubles only now, after the checks for missing values, and without the shift,
  // since a chart serves several shifts.
  const double after_delta[MAX_CHART_ARGUMENTS - 1] = {from_bits(values.parameters[0]),
                                                       from_bits(values.parameters[1])};
  set_arguments(run.chart, after_delta);
  if (const char* why = distribution_refusal(run.chart); why != nullptr) {
    std::fprintf(stderr, "zobekrun rl-dist: %s\n", why);
    return EXIT_RL_USAGE;
  }
  // The whole list is checked before the first table, so a bad third shift is reported at once and
  // not after two tables have been computed and printed.
  for (uint64_t bits : values.shifts) {
    const std::string fault = shift_domain_fault(run.chart, from_bits(bits), opts.sampling);
    if (!fault.empty()) {
      std::fprintf(stderr, "zobekrun rl-dist: %s\n", fault.c_str());
      return EXIT_RL_USAGE;
    }
  }
  // Works because upto keeps 0 until the option is given: even --upto 100, the default value, is
  // seen as a conflict here.
  if (!opts.levels.empty() && opts.upto != 0) {
    std::fputs(
        "zobekrun rl-dist: --upto and --quantile do not go together: --upto sets the rows of the "
        "distribution, --quantile prints quantiles instead\n",
        stderr);
    return EXIT_RL_USAGE;
  }
  picture_type picture = picture_type::SVG;
  if (!rl_dist_picture_allowed(opts.picture, !opts.levels.empty(), &picture)) return EXIT_RL_USAGE;
  if (opts.picture.output != nullptr && opts.format != output_format::TEXT) {
    std::fputs("zobekrun rl-dist: --format is for the values; -o draws the picture (one or the other)\n", stderr);
    return EXIT_RL_USAGE;
  }
  // print_distribution runs once per shift, and each run would write its picture to the same
  // output.
  if (opts.picture.output != nullptr && values.shifts.size() > 1) {
    std::fputs("zobekrun rl-dist: -o draws the distribution at one shift: give one DELTA\n", stderr);
    return EXIT_RL_USAGE;
  }
  rl_accuracy acc;
  // Only the accuracy is set here. The monitor is added by the print functions, each on its own
  // copy.
  acc.eps = opts.chart.accuracy;
  // One writer serves all the shifts, so their rows form a single output. It is made after the
  // usage checks, when it is known whether quantile columns are wanted.
  if (opts.format != output_format::TEXT) {
    run.records = std::make_unique<record_output>(stdout, opts.format, rl_columns(run, !opts.levels.empty()), opts.na);
  }
  int status = EXIT_RL_OK;
  for (uint64_t bits : values.shifts) {
    const double delta = from_bits(bits);
    status = opts.levels.empty() ? print_distribution(run, delta, acc, opts.upto != 0 ? opts.upto : DEFAULT_UPTO, picture)
                                 : print_quantiles(run, delta, acc, opts.levels);
    // Shifts after a failed one are not tried, and the failing status becomes the command's.
    if (status != EXIT_RL_OK) break;
  }
  // Still finishes the output when a later shift had no value, so the records already written are
  // closed off. After an interrupt it is left as it stands.
  if (run.records && status != EXIT_RL_INTERRUPTED) run.records->finish();
  return status;
}

}  // namespace zbk::cli
