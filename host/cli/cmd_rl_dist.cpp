// zobekrun rl-dist: the run-length distribution of an EWMA chart, or its
// quantiles, with their accuracy (charts/run_length.h).
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "charts/run_length.h"
#include "host/cli/chart_group.h"
#include "host/cli/chart_options.h"
#include "host/cli/commands.h"
#include "host/cli/number_text.h"
#include "host/cli/options.h"
#include "host/cli/progress_line.h"
#include "host/cli/rl_dist_picture.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

constexpr int EXIT_RL_OK = 0;
constexpr int EXIT_RL_FAILED = 1;  // the computation gave a status, not a number
constexpr int EXIT_RL_USAGE = 2;
constexpr int EXIT_RL_INTERRUPTED = 130;  // stopped by SIGINT, as a shell reports it

constexpr int64_t DEFAULT_UPTO = 100;
constexpr int64_t MAX_UPTO = int64_t{1} << 26;  // 67108864 lines
constexpr int32_t MAX_QUANTILES = 64;

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun rl-dist [OPTION ...] [--] DELTA LAMBDA K\n"
      "       zobekrun rl-dist --chart cusum [OPTION ...] [--] DELTA K H\n"
      "       zobekrun rl-dist --chart shewhart [--rules R] [--limit C] [OPTION ...] [--] DELTA\n"
      "\n"
      "The distribution of the run length of an EWMA chart with weight LAMBDA and\n"
      "limits K asymptotic standard deviations wide, for a mean shift DELTA (in\n"
      "the chart's direction: a lower chart detects DELTA < 0), from the engine's\n"
      "Nystrom solution with accuracy control. With --chart cusum: of the\n"
      "one-sided CUSUM chart (upper unless --sided lower) with reference value K\n"
      "and decision interval H; with --chart shewhart: of the Shewhart chart of\n"
      "individuals with the runs rules R and limits +-C, exact from its Markov\n"
      "chain.\n"
      "\n"
      "Prints a heading with the chart, its ARL (the distribution's mean) and the\n"
      "accuracy, then one line per n: n, P(RL <= n) and P(RL > n) (10 significant\n"
      "digits). With --quantile, one line per ALPHA instead: ALPHA, the smallest n\n"
      "with P(RL <= n) >= ALPHA, and its margin (how far ALPHA is from P(RL <= n)\n"
      "and P(RL <= n - 1): the quantile is certain where the margin exceeds the\n"
      "accuracy of the probabilities there; a warning on standard error says\n"
      "where it does not).\n"
      "\n"
      "options:\n"
      "  --upto N        P(RL <= n) for n = 1 .. N (default 100)\n"
      "  --quantile A[,A...]  the ALPHA-quantiles, 0 < ALPHA < 1 (up to 64);\n"
      "                  not with --upto\n",
      out);
  std::fputs(RL_DIST_PICTURE_HELP, out);
  std::fputs(PICTURE_OPTIONS_HELP, out);
  std::fputs(
      "\n"
      "A long computation shows its progress on standard error when that is a\n"
      "terminal, and stops at an interrupt (Ctrl-C) after a whole line; one\n"
      "that would take more than about a minute stops with a message.\n",
      out);
  std::fputs(CHART_OPTION_HELP, out);
  std::fputs(CHART_FAMILY_HELP, out);
  std::fputs("\n", out);
  std::fputs(FAMILY_SHAPE_HELP, out);
  std::fputs(
      "\n"
      "exit status: 0 done, 1 no value for these arguments (refused, or no\n"
      "convergence: the reason on standard error), 2 a usage error\n",
      out);
}

bool looks_negative_number(const char* s) { return s[0] == '-' && (s[1] == '.' || (s[1] >= '0' && s[1] <= '9')); }

bool is_option(const char* word) { return dashed_word(word) && !looks_negative_number(word); }

bool take_upto(const char* text, void* target) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > MAX_UPTO) return false;
  *static_cast<int64_t*>(target) = v;
  return true;
}

bool read_double(const char* text, double* x) {
  uint64_t bits = 0;
  const number_form form = read_number(trim_blanks(text), bits);
  if (form != number_form::DECIMAL && form != number_form::BIT_PATTERN) return false;
  *x = from_bits(bits);
  return std::isfinite(*x);
}

// A comma-separated list of levels in (0, 1).
bool take_levels(const char* text, void* target) {
  auto* levels = static_cast<std::vector<double>*>(target);
  levels->clear();
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      double a = 0.0;
      if (!read_double(item.c_str(), &a) || !(a > 0.0 && a < 1.0)) return false;
      levels->push_back(a);
      item.clear();
      if (*p == '\0') break;
    } else {
      item.push_back(*p);
    }
  }
  return !levels->empty() && levels->size() <= static_cast<size_t>(MAX_QUANTILES);
}

struct rl_options {
  bool help = false;
  int64_t upto = 0;  // 0: not given (DEFAULT_UPTO)
  std::vector<double> levels;
  chart_group group;  // --chart, --rules, --limit and the shape options (--accuracy in group.shape)
  chart_option_values& chart = group.shape;
  picture_options picture;  // -o FILE: the distribution as a picture (rl_dist_picture.h)
  std::vector<const char*> arguments;
};

// Why there is no value: the library's status in words, and for an argument
// outside the domain, the family's domain.
std::string status_words(chart_family family, int32_t status) {
  switch (status) {
    case ARL_ENGINE_BAD_ARGUMENT: return traits_of(family).rl_domain;
    case ARL_ENGINE_NOT_CONVERGED: return "no convergence to the accuracy asked for within the largest rule";
    case ARL_ENGINE_SINGULAR:
    case ARL_ENGINE_UNUSABLE: return "the rules give no usable solution for this chart";
    case RL_WORK_LIMIT:
      return "the work limit (about a minute) was reached before an answer: the chart settles too slowly into "
             "its geometric tail (a larger --accuracy may do; for the distribution, fewer rows with --upto)";
    default: return chart_status_text(status);
  }
}

int fail(chart_family family, int32_t status) {
  std::fprintf(stderr, "zobekrun rl-dist: no value: %s (status %" PRId32 ")\n", status_words(family, status).c_str(),
               status);
  return EXIT_RL_FAILED;
}

// An interrupt stops the computation through its monitor, or the printing
// after the line being written.
volatile std::sig_atomic_t interrupted = 0;

extern "C" {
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
    monitor.proceed = [](void* context, int32_t, int64_t step) {
      auto* w = static_cast<watch*>(context);
      if (step < w->last) w->done += w->last;  // a new rule
      w->last = step;
      w->shown.update(w->done + static_cast<long long>(step));
      return interrupted == 0;
    };
    monitor.context = this;
    interrupted = 0;
    (void)std::signal(SIGINT, rl_dist_on_interrupt);
  }
  ~watch() { (void)std::signal(SIGINT, SIG_DFL); }
  watch(const watch&) = delete;
  watch& operator=(const watch&) = delete;
};

int stopped() {
  std::fflush(stdout);
  std::fputs("zobekrun rl-dist: interrupted\n", stderr);
  return EXIT_RL_INTERRUPTED;
}

// "# EWMA two-sided, zero state; delta 1, lambda 0.1, k 2.8", "# CUSUM
// upper, zero state; delta 1, k 0.5, h 4", "# Shewhart rules 1234, zero
// state; delta 1, c 3".
void heading(double delta, const any_chart& c) {
  std::printf("# %s %s; delta %.10g", family_title(c.family), shape_words(c).c_str(), delta);
  const family_traits& t = traits_of(c.family);
  for (size_t i = 0; i < t.parameter_count; ++i) std::printf(", %s %.10g", t.parameters[i].name, parameter_value(c, i));
  std::printf("\n");
}

// The family's rl_distribution, its work area made here.
template <class Chart>
int32_t record_distribution(const Chart& chart, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                            double* below, rl_distribution_result* r) {
  std::vector<double> work(static_cast<size_t>(rl_distribution_work_doubles(chart, acc, upto)));
  return rl_distribution(chart, delta, acc, upto, survival, below, work.data(), static_cast<int64_t>(work.size()), r);
}

int32_t distribution_of(const any_chart& c, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                        double* below, rl_distribution_result* r) {
  return visit_record(
      c, [&](const auto& record) { return record_distribution(record, delta, acc, upto, survival, below, r); });
}

// The family's rl_quantiles with each level's error, its work area made here.
template <class Chart>
int32_t record_quantiles(const Chart& chart, double delta, const rl_accuracy& acc, const std::vector<double>& levels,
                         int64_t* q, double* margin, double* level_error, rl_quantile_result* r) {
  const auto count = static_cast<int32_t>(levels.size());
  std::vector<double> work(static_cast<size_t>(rl_quantile_work_doubles(chart, acc, count)));
  return rl_quantiles(chart, delta, acc, levels.data(), count, q, margin, level_error, work.data(),
                      static_cast<int64_t>(work.size()), r);
}

int32_t quantiles_of(const any_chart& c, double delta, const rl_accuracy& acc, const std::vector<double>& levels,
                     int64_t* q, double* margin, double* level_error, rl_quantile_result* r) {
  return visit_record(
      c, [&](const auto& record) { return record_quantiles(record, delta, acc, levels, q, margin, level_error, r); });
}

int print_distribution(double delta, const any_chart& c, rl_accuracy acc, int64_t upto, const picture_options& picture,
                       picture_type type) {
  std::vector<double> survival(static_cast<size_t>(upto));
  std::vector<double> below(static_cast<size_t>(upto));
  rl_distribution_result r;
  watch w;
  acc.monitor = &w.monitor;
  const int32_t status = distribution_of(c, delta, acc, upto, survival.data(), below.data(), &r);
  w.shown.clear();
  if (status == RL_STOPPED) return stopped();
  if (status != ARL_ENGINE_OK) return fail(c.family, status);
  if (picture.output != nullptr) return write_rl_dist_picture(picture, type, c, delta, r, below.data(), upto);
  heading(delta, c);
  if (r.nodes == 0) {
    std::printf("# ARL %.10g (relative error %.1e); probabilities to %.1e; closed form (geometric)\n", r.mean,
                r.mean_error, r.error);
  } else {
    std::printf("# ARL %.10g (relative error %.1e); probabilities to %.1e; %" PRId32 " nodes\n", r.mean, r.mean_error,
                r.error, r.nodes);
  }
  std::printf("n P(RL<=n) P(RL>n)\n");
  for (int64_t n = 1; n <= upto; ++n) {
    if (interrupted != 0) return stopped();
    const auto i = static_cast<size_t>(n - 1);
    std::printf("%" PRId64 " %.10g %.10g\n", n, below[i], survival[i]);
  }
  return EXIT_RL_OK;
}

int print_quantiles(double delta, const any_chart& c, rl_accuracy acc, const std::vector<double>& levels) {
  std::vector<int64_t> q(levels.size());
  std::vector<double> margin(levels.size());
  std::vector<double> level_error(levels.size());
  rl_quantile_result r;
  watch w;
  acc.monitor = &w.monitor;
  const int32_t status = quantiles_of(c, delta, acc, levels, q.data(), margin.data(), level_error.data(), &r);
  w.shown.clear();
  if (status == RL_STOPPED) return stopped();
  if (status != ARL_ENGINE_OK) return fail(c.family, status);
  heading(delta, c);
  if (r.nodes == 0) {
    std::printf("# probabilities to %.1e; closed form (geometric)\n", r.error);
  } else {
    std::printf("# probabilities to %.1e; %" PRId32 " nodes\n", r.error, r.nodes);
  }
  std::printf("alpha quantile margin\n");
  for (size_t i = 0; i < levels.size(); ++i) {
    if (interrupted != 0) return stopped();
    std::printf("%.10g %" PRId64 " %.1e\n", levels[i], q[i], margin[i]);
    if (!(margin[i] > level_error[i])) {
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
  if (!line.charts.empty()) {
    std::fputs("zobekrun rl-dist: one --chart at a time\n", stderr);
    return EXIT_RL_USAGE;
  }
  const chart_family family = line.families[0];
  std::vector<cli_option> options = {
      {"--help", &opts.help, true},
      {"-h", &opts.help, true},
      {"--upto", nullptr, false, take_upto, &opts.upto, "a whole number from 1 to 67108864"},
      {"--quantile", nullptr, false, take_levels, &opts.levels,
       "levels between 0 and 1 separated by commas (at most 64)"},
  };
  // The chart's parameters are arguments here, not --lambda or --reference.
  const std::vector<cli_option> chart_entries = chart_argument_entries(opts.group, family);
  options.insert(options.end(), chart_entries.begin(), chart_entries.end());
  const std::vector<cli_option> picture_entries = picture_option_entries(opts.picture, true);
  options.insert(options.end(), picture_entries.begin(), picture_entries.end());
  const std::vector<const char*> names = argument_names(family);
  const size_t expected = names.size();
  const std::string words = argument_words(family);
  const std::string too_many = "too many arguments: expected " + words;
  const command_syntax syntax{"rl-dist", options, is_option, expected, too_many.c_str()};
  if (!parse_command_line(argc, argv, syntax, opts.arguments)) return EXIT_RL_USAGE;
  if (opts.help) {
    usage(stdout);
    return EXIT_RL_OK;
  }
  if (opts.arguments.size() != expected) {
    std::fprintf(stderr, "zobekrun rl-dist: expected %s: %s (see zobekrun rl-dist --help)\n",
                 argument_count_words(family).c_str(), words.c_str());
    return EXIT_RL_USAGE;
  }
  const family_traits& t = traits_of(family);
  double value[3] = {0.0, 0.0, 0.0};
  for (size_t i = 0; i < expected; ++i) {
    if (!read_double(opts.arguments[i], &value[i])) {
      std::fprintf(stderr, "zobekrun rl-dist: %s is not a finite number: '%s'\n",
                   i == 0 ? "DELTA" : t.parameters[i - 1].word, opts.arguments[i]);
      return EXIT_RL_USAGE;
    }
  }
  any_chart chart;
  if (!chart_of_group("rl-dist", opts.group, &chart)) return EXIT_RL_USAGE;
  set_arguments(chart, value + 1);
  if (const char* why = distribution_refusal(chart); why != nullptr) {
    std::fprintf(stderr, "zobekrun rl-dist: %s\n", why);
    return EXIT_RL_USAGE;
  }
  picture_type picture = picture_type::SVG;
  if (!rl_dist_picture_allowed(opts.picture, !opts.levels.empty(), &picture)) return EXIT_RL_USAGE;
  rl_accuracy acc;
  acc.eps = opts.chart.accuracy;
  if (!opts.levels.empty()) {
    if (opts.upto != 0) {
      std::fputs(
          "zobekrun rl-dist: --upto and --quantile do not go together: --upto sets the rows of the "
          "distribution, --quantile prints quantiles instead\n",
          stderr);
      return EXIT_RL_USAGE;
    }
    return print_quantiles(value[0], chart, acc, opts.levels);
  }
  return print_distribution(value[0], chart, acc, opts.upto != 0 ? opts.upto : DEFAULT_UPTO, opts.picture, picture);
}

}  // namespace zbk::cli
