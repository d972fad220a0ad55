// zobekrun batch: the run lengths of many designs, one design per CSV line.
//
// Input: delta,lambda,k per line (fields trimmed of blanks, LF or CRLF line
// ends, at most 4096 bytes a line), or columns in any order under a first
// line that names them (see read_header), further columns carried through;
// a chart parameter may be an option instead of a column (--lambda, --k,
// --reference, --interval). Output: a header and one record per well-formed
// input line, in input order (CSV or JSON through record_output; under
// --exact the module's reference CSV). A malformed line is reported on
// standard error with its number instead.
//
// Each line's run length comes from the accurate engine, or with --rule 24
// from the module's EWMAARL with the accurate value beside it and a flag
// where the two differ by more than BATCH_OFF_LIMIT.
//
// The input is read in chunks of BATCH_CHUNK_LINES lines, two in flight: the
// workers of the pool (batch_pool.h), started once, parse, evaluate and format
// the lines of one chunk while this thread writes the chunk before it and
// reads the next, so memory does not grow with the input and the output does
// not depend on the number of threads. The stages are in batch.h.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/arl_common.h"
#include "host/cli/batch.h"
#include "host/cli/batch_pool.h"
#include "host/cli/chart_group.h"
#include "host/cli/chart_options.h"
#include "host/cli/commands.h"
#include "host/cli/design_options.h"
#include "host/cli/line_reader.h"
#include "host/cli/module_locator.h"
#include "host/cli/number_text.h"
#include "host/cli/options.h"
#include "host/cli/progress_line.h"
#include "host/cli/record_output.h"
#include "host/cli/sampling_options.h"
#include "host/stop_request.h"
#include "host/system_io.h"
#include "host/terminal.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

constexpr int EXIT_BATCH_OK = 0;
constexpr int EXIT_BATCH_MALFORMED = 1;
constexpr int EXIT_BATCH_USAGE = 2;

struct batch_options {
  bool help = false;
  bool strict = false;
  bool exact = false;
  bool keep = false;  // accepted for older command lines: further columns always go through
  bool check = false;
  bool quiet = false;
  arl_rule rule = arl_rule::ACCURATE;
  bool rule_given = false;
  output_format format = output_format::CSV;
  sampling_values sampling;
  double accuracy = 0.0;  // 0: not given
  int threads = 0;        // 0: all processors
  const char* na = nullptr;
  const char* module = nullptr;
  const char* path = nullptr;  // null or "-": standard input
  chart_group group;           // --chart, --rules, --limit, --sided, --head-start, --steady-state
};

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun batch [options] [FILE]\n"
      "\n"
      "The run length of every chart design in a CSV file (standard input without\n"
      "FILE or with -), one result per line: for an EWMA chart, each line gives\n"
      "the shift delta (in standard deviations), the weight lambda and the limit\n"
      "width k; batch writes the average run length (ARL: the samples until the\n"
      "chart signals, on average) from the accurate engine, to a relative\n"
      "accuracy of 1e-10. For example, the file\n"
      "\n"
      "  delta,lambda,k,id\n"
      "  0,0.1,2.81,in control\n"
      "  1,0.02,3.5,small shift\n"
      "\n"
      "gives\n"
      "\n"
      "  delta,lambda,k,arl,rel_err,nodes,status,id\n"
      "  0,0.1,2.81,494.1901401852814,2.5560568444377925e-12,38,ok,in control\n"
      "  1,0.02,3.5,22.291961092681817,3.0468033733567276e-12,80,ok,small shift\n"
      "\n"
      "The accurate engine solves the chart's integral equation on an n-node\n"
      "rule and grows the rule until its error estimate meets the accuracy.\n"
      "--rule 24 gives the host module's EWMAARL instead: its fixed 24-node\n"
      "rule, fast, but off by up to about 10 % for small lambda; each such value\n"
      "is then compared with the accurate one, and one more than 1e-6 off\n"
      "(relative) is flagged. The second line above with --rule 24:\n"
      "\n"
      "  delta,lambda,k,arl,accurate,rel_err,off,nodes,status,rc,flagged,fault,id\n"
      "  1,0.02,3.5,19.793155339228413,22.291961092681817,0.11209447850120874,1,24,ok,0,0,,small shift\n"
      "\n"
      "and on standard error\n"
      "\n"
      "  zobekrun batch: FILE: line 3: warning: the 24-node value 19.79315534\n"
      "  (delta 1, lambda 0.02, k 3.5) is off by 1.12e-01 relative; the accurate\n"
      "  value is 22.29196109\n"
      "\n"
      "Input. A first line that names a column delta, shift or mu; lambda or\n"
      "lam; or k, L or c (any case) is a header: it names each argument once, in\n"
      "any order; every other column is carried through to the output, after the\n"
      "results, under its name (a name that is already a column's gets the first\n"
      "suffix _1, _2, ... that makes it unique). Without a header every line is\n"
      "delta,lambda,k. An option --lambda L or --k K gives that argument for\n"
      "every line instead of a column (a file of shifts: --lambda 0.1 --k 2.7).\n"
      "Each field is a decimal, 0x and 16 hex digits (a bit pattern), or a\n"
      "missing value (., .A to .Z, ._, .-, or the --na text); fields are split at\n"
      "every comma and trimmed of blanks. A blank line, a line longer than 4096\n"
      "bytes, a wrong field count or a field of another form is malformed:\n"
      "reported on standard error with its line number (the text quoted with \\0,\n"
      "\\r, \\t, \\\\ and \\xHH for bytes that are not printable text), and counted\n"
      "at the end.\n"
      "\n"
      "Output: a header line, then one record per well-formed line, in input\n"
      "order; nothing else on standard output. A missing number is an empty\n"
      "field (--na TEXT changes it), a text field is quoted when it holds a comma\n"
      "or a quote, numbers are the shortest decimals that read back as the same\n"
      "double. The columns:\n"
      "  delta,lambda,k  the design as read (CUSUM: delta,sided,reference,h,\n"
      "                  head_start,steady_state; Shewhart: delta,rules,limit,\n"
      "                  steady_state)\n"
      "  subgroup        with --subgroup: the observations per sample\n"
      "  arl             the average run length, in samples\n"
      "  ats             with --sample-interval T: the average time to signal,\n"
      "                  T * arl, in the unit of T\n"
      "  rel_err         its relative accuracy: the engine's error estimate (not\n"
      "                  converged: the last one), or for a 24-node value its\n"
      "                  measured deviation from the accurate value\n"
      "  nodes           the nodes of the rule (0 for the closed form at lambda 1;\n"
      "                  a Shewhart chart: the states of its chain); without a\n"
      "                  value the largest rule tried\n"
      "  status          ok, or why there is no value, in words: missing: lambda\n"
      "                  is missing; invalid argument: k needs 0 < k <= 1024; not\n"
      "                  converged; fault: EXCEPTION_FLT_OVERFLOW; ...\n"
      "With --rule 24 (or --check) the columns after arl are\n"
      "  accurate        the accurate engine's value of the same design\n"
      "  rel_err         |arl - accurate| / accurate\n"
      "  off             1 when rel_err is above 1e-6, else 0 (empty when either\n"
      "                  value is missing)\n"
      "  nodes, status   24, and the module's return code in words: ok, missing:\n"
      "                  ..., invalid argument: ..., fault: ...\n"
      "  rc              the module's return code: 0 RC_OK (a run length),\n"
      "                  120833 RC_MISSING (no run length: an argument is\n"
      "                  missing, or the 24-node rule gives none), 120836\n"
      "                  RC_INVALID_ARG (an argument outside its domain); empty\n"
      "                  after a floating-point fault\n"
      "  flagged         the argument the module flagged: 1 delta, 2 lambda, 3 k,\n"
      "                  or 0\n"
      "  fault           the fault's code (0x and 8 hex digits), or empty\n"
      "and standard error warns of the first 10 flagged values by line and\n"
      "counts them all at the end.\n"
      "\n"
      "With --chart cusum each line is delta,k,h (a header names them delta,\n"
      "shift or mu; k or reference; h), with --chart shewhart each line is a\n"
      "delta (the rules and limit are the options'); their values come from the\n"
      "accurate engine.\n"
      "\n"
      "options:\n"
      "  --rule R        accurate (default) or 24: the module's EWMAARL (the\n"
      "                  two-sided zero-state EWMA chart alone), compared with the\n"
      "                  accurate value\n"
      "  --accuracy EPS  the accurate engine's relative accuracy, 1e-14 to below 1\n"
      "                  (default 1e-10)\n"
      "  --check         the same as --rule 24 (the comparison); with --exact the\n"
      "                  columns arl_accurate,rel_err\n"
      "  --format F      csv (default) or json: an array of objects, one per line,\n"
      "                  every field named, null for a missing number\n"
      "  --na TEXT       the text of a missing number (default empty; . with\n"
      "                  --exact); a field reading TEXT is a missing value too.\n"
      "                  TEXT has no comma, quote or line end and is not a number\n",
      out);
  std::fputs(SAMPLING_OPTION_HELP, out);
  std::fputs(
      "  --lambda L, --k K  EWMA: the weight or the limit width of every line, for\n"
      "                  an input without that column\n"
      "  --reference K, --interval H  CUSUM: the same for k and h\n"
      "  --quiet         no warnings of flagged 24-node values, nor their count\n"
      "  --strict        stop at the first malformed line\n"
      "  --keep          accepted for older command lines (further columns are\n"
      "                  always carried through)\n"
      "  --threads N     evaluate on N threads, 1 to 256 (default: all processors,\n"
      "                  at most 18 with the accurate engine, whose largest work\n"
      "                  areas, about 57 MB each, then take about 1 GiB; at most\n"
      "                  256 with --exact); the output does not depend on N\n"
      "  --exact         the module's reference output, as earlier versions wrote\n"
      "                  it: the columns delta,lambda,k,arl,rc,flagged,fault with\n"
      "                  the fields as given, EWMAARL's run length with 17\n"
      "                  significant digits (. when missing), rc its return code\n"
      "                  or fault; with --check the columns arl_accurate,rel_err\n"
      "                  beside them, with --accuracy EPS the accurate value in\n"
      "                  arl, the engine's status code in rc (0 a value, 1 an\n"
      "                  argument outside its domain, 5 no usable solution, 6 no\n"
      "                  agreement within its largest rule, 8 a run length too\n"
      "                  long for EPS) and the columns n,err (nodes, error\n"
      "                  estimate); with --chart cusum or shewhart that form\n"
      "                  alone. Not with --format json, --rule accurate, --subgroup,\n"
      "                  --sample-interval or constants\n",
      out);
  std::fputs(CHART_FAMILY_HELP, out);
  std::fputs(
      "  --sided, --barrier, --head-start, --steady-state  the chart's shape, as\n"
      "                  zobekrun arl --help says (an EWMA chart other than the\n"
      "                  two-sided zero-state one: the accurate engine alone); it\n"
      "                  adds the columns sided, barrier, head_start and\n"
      "                  steady_state after k\n",
      out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs(
      "\n"
      "A stop request (SIGINT, SIGTERM or SIGHUP; Ctrl+C) ends the run before its\n"
      "next write, once the lines under way are done: the rows written so far\n"
      "are whole lines, the lines read or evaluated since are dropped, standard\n"
      "error says how many were written, and the process ends by the signal. A\n"
      "second request ends it at once.\n"
      "\n"
      "exit status: 0 every line well-formed (whatever its status or flag),\n"
      "1 some line malformed, 2 a usage, module, header, I/O or resource error\n"
      "(what was computed before it is written)\n",
      out);
}

// --threads N: a whole number from 1 to BATCH_MAX_THREADS into the int at
// `target`.
bool take_threads(const char* text, void* target) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > BATCH_MAX_THREADS) return false;
  *static_cast<int*>(target) = static_cast<int>(v);
  return true;
}

// --accuracy EPS: a decimal from the engine's floor to below 1 into the double at
// `target`.
bool take_accuracy(const char* text, void* target) {
  uint64_t bits = 0;
  if (read_number(text, bits) != number_form::DECIMAL) return false;
  const double v = from_bits(bits);
  if (!(v >= ACCURATE_ARL_MIN_EPS && v < 1.0)) return false;
  *static_cast<double*>(target) = v;
  return true;
}

// --rule, noting that it was given (an explicit accurate is refused where
// the module's rule is asked for).
struct given_rule {
  arl_rule* rule;
  bool* given;
};
bool take_given_rule(const char* text, void* target) {
  const auto* t = static_cast<given_rule*>(target);
  if (!take_rule(text, t->rule)) return false;
  *t->given = true;
  return true;
}

// --format: csv or json (batch has no text form of its own).
bool take_batch_format(const char* text, void* target) {
  output_format f = output_format::CSV;
  if (!take_format(text, &f) || f == output_format::TEXT) return false;
  *static_cast<output_format*>(target) = f;
  return true;
}
constexpr const char* BATCH_FORMAT_NEEDS = "csv or json (batch writes one record per line)";

// The constant of a chart parameter the input has no column for (--lambda,
// --k, --reference, --interval): one value, into the layout; false after a
// message for more.
bool take_constant(const std::vector<double>& values, size_t argument, chart_family f, batch_layout& layout) {
  if (values.empty()) return true;
  if (values.size() > 1) {
    std::fprintf(stderr,
                 "zobekrun batch: %s takes one value here, the same for every line (a column of the input gives one "
                 "per line), not %zu\n",
                 constant_option(f, argument), values.size());
    return false;
  }
  layout.constant[argument] = true;
  layout.value[argument] = values.front();
  return true;
}

// Reads the command line into `opts`; false after saying what is wrong.
bool parse_batch_options(int argc, char** argv, batch_options& opts) {
  given_rule rule{&opts.rule, &opts.rule_given};
  const std::string threads_needs = "a whole number from 1 to " + std::to_string(BATCH_MAX_THREADS);
  const chart_command_line line = split_chart_groups(argc, argv);
  if (!line.charts.empty()) {
    std::fputs("zobekrun batch: one --chart at a time\n", stderr);
    return false;
  }
  std::vector<cli_option> options = {
      {"--help", &opts.help, true},
      {"-h", &opts.help, true},
      {"--strict", &opts.strict},
      {"--exact", &opts.exact},
      {"--keep", &opts.keep},
      {"--check", &opts.check},
      {"--quiet", &opts.quiet},
      {"--rule", nullptr, false, take_given_rule, &rule, RULE_NEEDS},
      {"--format", nullptr, false, take_batch_format, &opts.format, BATCH_FORMAT_NEEDS},
      {"--accuracy", nullptr, false, take_accuracy, &opts.accuracy, ACCURACY_NEEDS},
      {"--na", nullptr, false, take_missing_text, &opts.na, MISSING_TEXT_NEEDS},
      {"--threads", nullptr, false, take_threads, &opts.threads, threads_needs.c_str()},
      module_path_option(&opts.module),
  };
  const std::array<cli_option, 2> sampling = sampling_option_entries(&opts.sampling);
  options.insert(options.end(), sampling.begin(), sampling.end());
  // The chart's parameters are columns of the input, or constants for
  // every line (--lambda, --k, --reference, --interval); its shape is the
  // options'.
  std::vector<cli_option> chart = chart_group_entries(opts.group, line.families[0], false, false);
  options.insert(options.end(), chart.begin(), chart.end());
  const command_syntax syntax{"batch", options, dashed_word, 1, "more than one input file"};
  std::vector<const char*> arguments;
  if (!parse_command_line(argc, argv, syntax, arguments)) return false;
  if (!arguments.empty()) opts.path = arguments[0];
  if (opts.help) return true;
  const chart_group& g = opts.group;
  if (opts.exact) {
    // The module's reference output: its columns and bytes as they are.
    const char* other = opts.rule_given && opts.rule == arl_rule::ACCURATE ? "--rule accurate"
                        : opts.format == output_format::JSON               ? "--format json"
                        : opts.sampling.subgroup != 1                      ? "--subgroup"
                        : opts.sampling.has_time()                         ? "--sample-interval"
                        : !g.lambdas.empty()                               ? "--lambda"
                        : !g.ks.empty()                                    ? "--k"
                        : !g.references.empty()                            ? "--reference"
                        : !g.intervals.empty()                             ? "--interval"
                                                                           : nullptr;
    if (other != nullptr) {
      std::fprintf(stderr,
                   "zobekrun batch: --exact writes the module's reference output (the 24-node values, their columns "
                   "as they are): not with %s\n",
                   other);
      return false;
    }
  } else if (opts.check) {
    if (opts.rule_given && opts.rule == arl_rule::ACCURATE) {
      std::fputs(
          "zobekrun batch: --check compares the module's 24-node value with the accurate one: not with --rule "
          "accurate\n",
          stderr);
      return false;
    }
    opts.rule = arl_rule::RULE_24;
  }
  if (g.family == chart_family::EWMA) {
    // The module's EWMAARL (--exact, --rule 24) is the two-sided zero-state
    // chart; the accurate engine takes any EWMA chart.
    const chart_option_values& v = g.shape;
    const bool module_rule = opts.exact || opts.rule == arl_rule::RULE_24;
    const char* other = module_rule && v.sided_given         ? "--sided"
                        : module_rule && v.barrier_given     ? "--barrier"
                        : module_rule && v.head_start != 0.0 ? "--head-start"
                        : module_rule && v.steady_state      ? "--steady-state"
                                                             : nullptr;
    if (other != nullptr) {
      std::fprintf(stderr,
                   "zobekrun batch: %s is not for the module's EWMAARL (%s), which evaluates the two-sided "
                   "zero-state EWMA chart alone; the accurate engine, batch's default, takes the chart's shape\n",
                   other, opts.exact ? "--exact" : "--rule 24");
      return false;
    }
    return true;
  }
  if (opts.check) {
    std::fprintf(stderr,
                 "zobekrun batch: --check compares with the module's EWMAARL: it is not for --chart %s (whose values "
                 "come from the engine alone)\n",
                 family_option_word(g.family));
    return false;
  }
  if (!opts.exact && opts.rule == arl_rule::RULE_24) {
    std::fprintf(stderr,
                 "zobekrun batch: --rule 24 is the module's EWMAARL, which computes the two-sided zero-state EWMA "
                 "chart alone: not for --chart %s\n",
                 family_option_word(g.family));
    return false;
  }
  return true;
}

// How a run ended, beyond its malformed lines.
enum class batch_end { DONE, BAD_HEADER, NO_THREADS, NO_MEMORY };

// Stop requests (host/stop_request.h) are taken by this thread while it
// reads (a read waiting for input ends), computes its share of a chunk and
// waits for the workers; they are held back while it writes, so that a
// request cannot cut a row or a message short. The workers never take one.
// After a request the run ends before the next write: what was written is
// whole lines, and the chunks read or computed since are dropped.
class writing_output {
 public:
  writing_output() { host::hold_stop_requests(); }
  ~writing_output() { host::release_stop_requests(); }
  writing_output(const writing_output&) = delete;
  writing_output& operator=(const writing_output&) = delete;
};

// Reads up to a chunk of lines into `c` (see read_chunk). Returns the number
// of lines read, or 0 with run.stopped_by set when a stop request came (the
// chunk may end in a line cut short).
size_t read_lines(line_reader& reader, const std::string* pending, bool pending_too_long, long long next_number,
                  batch_chunk& c, batch_run& run) {
  const size_t n = read_chunk(reader, pending, pending_too_long, next_number, c);
  run.stopped_by = host::stop_requested();
  return run.stopped_by != 0 ? 0 : n;
}

// Reads the first line: the header, or the first design (kept in `first`). False after a message for a bad header.
bool begin_batch(line_reader& reader, batch_settings& s, std::string& first, bool& first_too_long, bool& have_first,
                 batch_run& run) {
  host::release_stop_requests();
  have_first = host::stop_requested() == 0 && reader.next(first, first_too_long);
  host::hold_stop_requests();
  run.stopped_by = host::stop_requested();
  if (run.stopped_by != 0) {
    have_first = false;
    return true;
  }
  if (have_first && first.size() >= 3 && std::memcmp(first.data(), "\xEF\xBB\xBF", 3) == 0) first.erase(0, 3);
  if (have_first && !first_too_long) {
    std::string error;
    switch (read_header(first, s.layout, error)) {
      case first_line::HEADER: have_first = false; break;
      case first_line::BAD_HEADER:
        std::fprintf(stderr, "zobekrun batch: %s: line 1: %s\n", s.input_name.c_str(), error.c_str());
        return false;
      case first_line::DATA: break;
    }
  }
  return true;
}

// Reads, processes and writes the whole input, two chunks in flight.
batch_end run_batch(line_reader& reader, const batch_options& opts, batch_settings& s, batch_run& run,
                    std::optional<record_output>& records, std::string& error) {
  std::string first;
  bool first_too_long = false, have_first = false;
  if (!begin_batch(reader, s, first, first_too_long, have_first, run)) return batch_end::BAD_HEADER;
  if (run.stopped_by != 0 || reader.failed()) return batch_end::DONE;  // reported by the caller
  // The pool goes before the chunks: a worker still on a run when the loop
  // stops early (--strict) finishes it before the chunks go.
  batch_chunk chunks[2];
  batch_pool pool(s);
  if (!pool.start(opts.threads, error)) return batch_end::NO_THREADS;  // the workers start with requests held
  // Under --exact the rows come formatted from the workers; otherwise the
  // records are written here (their header now; the caller ends them).
  if (s.exact) {
    const std::string header = output_header(s);
    std::fwrite(header.data(), 1, header.size(), stdout);
  } else {
    records.emplace(stdout, s.format, record_columns(s), s.na);
  }
  progress_line shown("zobekrun batch");
  host::release_stop_requests();
  long long next_number = s.layout.header ? 2 : 1;
  bool more = true;
  // Reads the next chunk into c and publishes it; false when there is none.
  const auto refill = [&](batch_chunk& c) {
    if (!more) return false;
    const size_t n = read_lines(reader, have_first ? &first : nullptr, first_too_long, next_number, c, run);
    have_first = false;
    next_number += static_cast<long long>(n);
    more = n == BATCH_CHUNK_LINES;
    if (n == 0) return false;
    pool.publish(c);
    return true;
  };
  bool live[2] = {refill(chunks[0]), refill(chunks[1])};
  for (int cur = 0; live[cur] && !run.stop && run.stopped_by == 0; cur ^= 1) {
    run.stopped_by = pool.finish(chunks[cur]);
    if (run.stopped_by != 0) break;
    if (chunks[cur].failed) {
      host::hold_stop_requests();
      return batch_end::NO_MEMORY;
    }
    {
      const writing_output writing;
      write_chunk(s, chunks[cur], opts.strict, records ? &*records : nullptr, shown, run);
      shown.update(run.lines);
    }
    if (std::ferror(stdout)) break;  // reported by the caller; the rest could not be written
    live[cur] = !run.stop && refill(chunks[cur]);
  }
  // What follows is written whole too: the rest of the output, the messages.
  host::hold_stop_requests();
  shown.clear();
  return batch_end::DONE;
}

}  // namespace

int cmd_batch(int argc, char** argv) {
  batch_options opts;
  if (!parse_batch_options(argc, argv, opts)) return EXIT_BATCH_USAGE;
  if (opts.help) {
    usage(stdout);
    return EXIT_BATCH_OK;
  }
  if (opts.threads == 0) {
    opts.threads = std::min(host::available_processors(), BATCH_MAX_THREADS);
    const bool accurate = !opts.exact || opts.check || opts.accuracy != 0.0 || opts.group.family != chart_family::EWMA;
    if (accurate) opts.threads = std::min(opts.threads, BATCH_ACCURATE_DEFAULT_THREADS);
  }
  // Held until the first line is read and the workers start (see
  // writing_output).
  host::catch_stop_requests();
  host::hold_stop_requests();

  FILE* in = stdin;
  const char* path = opts.path;
  const bool from_file = path != nullptr && std::strcmp(path, "-") != 0;
  if (from_file) {
    in = host::open_file(path, "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "zobekrun batch: cannot open %s: %s\n", escaped_text(path).c_str(), std::strerror(errno));
      return EXIT_BATCH_USAGE;
    }
  }

  batch_settings settings;
  settings.input_name = from_file ? escaped_text(path) : "standard input";
  const bool module_chart = opts.group.family == chart_family::EWMA;
  const chart_group& g = opts.group;
  if (!chart_of_group("batch", g, &settings.chart) ||
      !take_constant(module_chart ? g.lambdas : g.references, 1, g.family, settings.layout) ||
      !take_constant(module_chart ? g.ks : g.intervals, 2, g.family, settings.layout)) {
    if (from_file) (void)std::fclose(in);
    return EXIT_BATCH_USAGE;
  }
  if (!module_chart) {
    settings.layout.family = settings.chart.family;
    settings.layout.arguments = 1 + traits_of(settings.chart.family).arguments;
    settings.layout.columns = settings.layout.arguments;
    settings.mode = batch_mode::ACCURATE;
  }
  settings.exact = opts.exact;
  if (!module_chart) {
    // The engine's value alone (settings.mode set above).
  } else if (opts.check) {
    settings.mode = batch_mode::CHECK;
  } else if (opts.accuracy != 0.0) {
    settings.mode = batch_mode::ACCURATE;
  }
  if (opts.accuracy != 0.0) settings.accuracy = opts.accuracy;
  set_plain_layout(settings.layout);
  settings.rule = opts.rule;
  settings.format = opts.format;
  settings.sampling = opts.sampling;
  settings.quiet = opts.quiet;
  // The module's reference output marks a missing value `.`; records leave
  // the field empty (what a spreadsheet reads as missing).
  settings.na.clear();
  if (opts.exact) settings.na.assign(1, '.');  // not from a literal: GCC 12 warns of a false overlap (-Wrestrict)
  if (opts.na != nullptr) {
    settings.na = opts.na;
    settings.na_given = true;
  }
  ewmaarl_session session;
  std::string error;
  if (module_chart && !open_ewmaarl(opts.module, session, error)) {
    std::fprintf(stderr, "zobekrun batch: %s\n", error.c_str());
    if (from_file) (void)std::fclose(in);
    return EXIT_BATCH_USAGE;
  }
  settings.entry = session.entry;

  batch_run run;
  batch_end end = batch_end::DONE;
  line_reader reader(in, BATCH_LINE_LIMIT);
  // The records end (JSON's closing bracket) when the run does, but not
  // after a stop request: the process ends by the signal before, so that an
  // interrupted JSON array does not pass for a whole one.
  std::optional<record_output> records;
  try {
    end = run_batch(reader, opts, settings, run, records, error);
    if (records && run.stopped_by == 0) records->finish();
  } catch (const std::bad_alloc&) {
    host::hold_stop_requests();  // as run_batch leaves them
    end = batch_end::NO_MEMORY;
  }
  if (from_file) (void)std::fclose(in);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zobekrun batch: write error: %s\n", std::strerror(errno));
    return EXIT_BATCH_USAGE;
  }
  switch (end) {
    case batch_end::DONE: break;
    case batch_end::BAD_HEADER: return EXIT_BATCH_USAGE;
    case batch_end::NO_THREADS: std::fprintf(stderr, "zobekrun batch: %s\n", error.c_str()); return EXIT_BATCH_USAGE;
    case batch_end::NO_MEMORY:
      std::fprintf(stderr, "zobekrun batch: out of memory after %lld lines\n", run.lines);
      return EXIT_BATCH_USAGE;
  }
  if (run.stopped_by != 0) {
    const long long rows = run.lines - run.malformed;
    std::fprintf(stderr,
                 "zobekrun batch: stopped by %s after %lld input line%s: %lld row%s written, %lld "
                 "malformed line%s reported; the rest of the input not read\n",
                 host::stop_request_name(run.stopped_by), run.lines, run.lines == 1 ? "" : "s", rows,
                 rows == 1 ? "" : "s", run.malformed, run.malformed == 1 ? "" : "s");
    host::end_for_stop_request(run.stopped_by);
  }
  if (reader.failed()) {
    if (reader.failure() != 0) {
      std::fprintf(stderr, "zobekrun batch: read error on %s: %s\n", settings.input_name.c_str(),
                   std::strerror(reader.failure()));
    } else {
      std::fprintf(stderr, "zobekrun batch: read error on %s\n", settings.input_name.c_str());
    }
    return EXIT_BATCH_USAGE;
  }
  if (!settings.exact && settings.rule == arl_rule::RULE_24 && !settings.quiet) {
    std::fprintf(stderr,
                 "zobekrun batch: %lld of %lld 24-node value%s off by more than 1e-6 relative from the accurate "
                 "value (column off; the accurate values in column accurate)\n",
                 run.off, run.measured, run.measured == 1 ? "" : "s");
  }
  std::fprintf(stderr, "zobekrun batch: %lld malformed line%s%s\n", run.malformed, run.malformed == 1 ? "" : "s",
               run.stop ? " (stopped at the first: --strict)" : "");
  return run.malformed > 0 ? EXIT_BATCH_MALFORMED : EXIT_BATCH_OK;
}

}  // namespace zbk::cli
