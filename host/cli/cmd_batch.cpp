// zobekrun batch: many EWMAARL evaluations, one design per CSV line.
//
// Input: delta,lambda,k per line (fields trimmed of blanks, LF or CRLF line
// ends, at most 4096 bytes a line), or columns in any order under a first
// line that names them (see read_header); further columns go through with
// --keep. Output: a header and one row per well-formed input line, in input
// order. A malformed line is reported on standard error with its number
// instead.
//
// The input is read in chunks of BATCH_CHUNK_LINES lines, two in flight: the
// workers of the pool (batch_pool.h), started once, parse, evaluate and format
// the lines of one chunk while this thread writes the chunk before it and
// reads the next, so memory does not grow with the input and the output does
// not depend on the number of threads. The stages are in batch.h.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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
  bool keep = false;
  bool check = false;
  double accuracy = 0.0;  // 0: not given
  int threads = 0;        // 0: all processors
  const char* na = nullptr;
  const char* module = nullptr;
  const char* path = nullptr;  // null or "-": standard input
  chart_group group;           // --chart, --rules, --limit, --sided, --head-start, --steady-state
};

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun batch [--strict] [--exact] [--keep] [--na TEXT] [--check]\n"
      "                      [--accuracy EPS] [--threads N] [--module PATH] [FILE]\n"
      "       zobekrun batch --chart cusum [--sided upper|lower|two] [--head-start S] [--steady-state] [...] [FILE]\n"
      "       zobekrun batch --chart shewhart [--rules R] [--limit C] [--steady-state] [...] [FILE]\n"
      "\n"
      "Evaluates EWMAARL for every line delta,lambda,k of FILE (standard input\n"
      "without FILE or with -) through the module's catalogue, and writes CSV:\n"
      "  delta,lambda,k,arl,rc,flagged,fault\n"
      "with the fields as given, the run length (. when missing), the return code\n"
      "(0, 120833 or 120836; fault for a floating-point fault), the flagged\n"
      "argument (1 to 3, or 0) and the fault code (0x and 8 hex digits, or empty).\n"
      "\n"
      "Each field is a decimal, 0x and 16 hex digits (a bit pattern), or a host\n"
      "missing value (., .A to .Z, ._, .-). Fields are split at every comma and\n"
      "trimmed of blanks. Blank lines, lines longer than 4096 bytes, a wrong field\n"
      "count, a field of another form or a decimal beyond the range of doubles\n"
      "(above 1.7976931348623157e+308 in magnitude) are malformed: reported on\n"
      "standard error with their line number (the offending text with \\0, \\r,\n"
      "\\t, \\\\ and \\xHH for bytes that are not printable text), and counted at\n"
      "the end.\n"
      "\n"
      "A first line that names a column delta, shift or mu; lambda or lam; or k,\n"
      "L or c (any case) is a header: it names the three arguments once each, in\n"
      "any order, and every line then has its columns. Other columns are refused,\n"
      "or passed through with --keep: appended to each row in their input order,\n"
      "under their names, with the escapes of the messages for bytes that are not\n"
      "printable text (and \\\\ for a backslash). A kept name that is already a\n"
      "column's (arl, rc, ... or an earlier kept one, in any case) gets the first\n"
      "suffix _1, _2, ... that makes it unique. Without a header a line has the\n"
      "three fields delta,lambda,k.\n"
      "\n"
      "With --chart cusum each line is delta,k,h (a header names them delta,\n"
      "shift or mu; k or reference; h), with --chart shewhart each line is a\n"
      "delta (the rules and limits are the options'); the values come from the\n"
      "engine as with --accuracy, the columns then delta,k,h or delta before\n"
      "arl,rc,flagged,fault,n,err.\n"
      "\n"
      "options:\n"
      "  --strict        stop at the first malformed line\n"
      "  --exact         run lengths with 17 significant digits (default 10), and\n"
      "                  the relative errors of --check and --accuracy with 17\n"
      "                  (default 3)\n"
      "  --keep          pass the header's further columns through\n"
      "  --na TEXT       the missing marker of the output (default .); a field\n"
      "                  reading TEXT is a missing value too. TEXT has no comma,\n"
      "                  quote or line end and is not a number\n"
      "  --check         add the columns arl_accurate,rel_err: the run length of\n"
      "                  the n-node engine to a relative accuracy of 1e-10 (or\n"
      "                  --accuracy), and |arl - arl_accurate| / arl_accurate\n"
      "  --accuracy EPS  without --check: the engine's run length to the relative\n"
      "                  accuracy EPS (1e-14 to below 1) in place of EWMAARL's, in\n"
      "                  the column arl; rc holds the engine's status (0 a value,\n"
      "                  1 an argument outside its domain, 5 no usable solution,\n"
      "                  6 no agreement within its largest rule, 8 a run length\n"
      "                  too long for EPS: the solve's rounding alone exceeds\n"
      "                  it), flagged is 0, and the columns n,err (the nodes of\n"
      "                  the rule, 0 for the closed form at lambda 1, and the\n"
      "                  error estimate: the relative change from the rule\n"
      "                  before it plus the solve's rounding) are added.\n"
      "                  Either needs a work area per thread: about 3.6 MB, and\n"
      "                  57 MB once a design needs a rule of more than 384 nodes\n"
      "                  (small lambda)\n"
      "  --threads N     evaluate on N threads, 1 to 256 (default: all processors,\n"
      "                  at most 256, and with --check or --accuracy at most 18,\n"
      "                  whose largest work areas take about 1 GiB); the output\n"
      "                  does not depend on N. Beyond the processors more threads\n"
      "                  gain nothing, and each holds a stack, its work area and a\n"
      "                  share of the lines in flight\n",
      out);
  std::fputs(CHART_FAMILY_HELP, out);
  std::fputs(
      "  --sided, --head-start, --steady-state  the CUSUM or Shewhart chart's shape,\n"
      "                  as zobekrun arl --help says\n",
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
      "exit status: 0 every line well-formed (whatever the return codes),\n"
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

// Reads the command line into `opts`; false after saying what is wrong.
bool parse_batch_options(int argc, char** argv, batch_options& opts) {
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
      {"--accuracy", nullptr, false, take_accuracy, &opts.accuracy, ACCURACY_NEEDS},
      {"--na", nullptr, false, take_missing_text, &opts.na, MISSING_TEXT_NEEDS},
      {"--threads", nullptr, false, take_threads, &opts.threads, threads_needs.c_str()},
      module_path_option(&opts.module),
  };
  // The chart's parameters are columns of the input, not options.
  std::vector<cli_option> chart = chart_group_entries(opts.group, line.families[0], false, false);
  std::erase_if(chart, [](const cli_option& o) {
    return std::strcmp(o.name, "--lambda") == 0 || std::strcmp(o.name, "--reference") == 0 ||
           std::strcmp(o.name, "--barrier") == 0;
  });
  options.insert(options.end(), chart.begin(), chart.end());
  const command_syntax syntax{"batch", options, dashed_word, 1, "more than one input file"};
  std::vector<const char*> arguments;
  if (!parse_command_line(argc, argv, syntax, arguments)) return false;
  if (!arguments.empty()) opts.path = arguments[0];
  if (opts.help) return true;
  const chart_group& g = opts.group;
  if (g.family == chart_family::EWMA) {
    // Batch evaluates the module's chart, the two-sided zero-state one.
    const chart_option_values& v = g.shape;
    const char* other = v.sided_given         ? "--sided"
                        : v.head_start != 0.0 ? "--head-start"
                        : v.steady_state      ? "--steady-state"
                        : g.rules_given       ? "--rules"
                        : g.limit_given       ? "--limit"
                                              : nullptr;
    if (other != nullptr) {
      std::fprintf(stderr,
                   "zobekrun batch: %s is not for the EWMA batch, which evaluates the module's two-sided zero-state "
                   "chart (--chart cusum and shewhart take their shape)\n",
                   other);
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
bool begin_batch(line_reader& reader, bool keep, batch_settings& s, std::string& first, bool& first_too_long,
                 bool& have_first, batch_run& run) {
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
    switch (read_header(first, keep, s.layout, error)) {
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
                    std::string& error) {
  std::string first;
  bool first_too_long = false, have_first = false;
  if (!begin_batch(reader, opts.keep, s, first, first_too_long, have_first, run)) return batch_end::BAD_HEADER;
  if (run.stopped_by != 0 || reader.failed()) return batch_end::DONE;  // reported by the caller
  // The pool goes before the chunks: a worker still on a run when the loop
  // stops early (--strict) finishes it before the chunks go.
  batch_chunk chunks[2];
  batch_pool pool(s);
  if (!pool.start(opts.threads, error)) return batch_end::NO_THREADS;  // the workers start with requests held
  const std::string header = output_header(s);
  std::fwrite(header.data(), 1, header.size(), stdout);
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
      write_chunk(chunks[cur], opts.strict, shown, run);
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
    const bool accurate = opts.check || opts.accuracy != 0.0 || opts.group.family != chart_family::EWMA;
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
  if (!module_chart) {
    if (!chart_of_group("batch", opts.group, &settings.chart)) {
      if (from_file) (void)std::fclose(in);
      return EXIT_BATCH_USAGE;
    }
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
  try {
    end = run_batch(reader, opts, settings, run, error);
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
  std::fprintf(stderr, "zobekrun batch: %lld malformed line%s%s\n", run.malformed, run.malformed == 1 ? "" : "s",
               run.stop ? " (stopped at the first: --strict)" : "");
  return run.malformed > 0 ? EXIT_BATCH_MALFORMED : EXIT_BATCH_OK;
}

}  // namespace zbk::cli
