// zobekrun batch: many EWMAARL evaluations, one design per CSV line.
//
// Input: delta,lambda,k per line (fields trimmed of blanks, LF or CRLF line
// ends, at most 4096 bytes a line); a first line reading delta,lambda,k in
// any case is a header. Output: the header delta,lambda,k,arl,rc,flagged,fault
// and one line per well-formed input line, in input order. A malformed line is
// reported on standard error with its number instead.
//
// The input is read in chunks of CHUNK_LINES lines; each chunk is evaluated by
// the worker threads (each call on a fresh frame of its own, under the module
// control state of its own thread) and written out in order before the next
// chunk is read, so memory does not grow with the input and the output does
// not depend on the number of threads. The stages are in batch.h.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/arl_common.h"
#include "host/cli/batch.h"
#include "host/cli/commands.h"
#include "host/cli/line_reader.h"
#include "host/cli/module_locator.h"
#include "host/cli/options.h"
#include "host/cli/progress_line.h"
#include "host/terminal.h"

namespace zbk::cli {

namespace {

constexpr size_t CHUNK_LINES = 4096;
constexpr int MAX_THREADS = 1024;

constexpr int EXIT_BATCH_OK = 0;
constexpr int EXIT_BATCH_MALFORMED = 1;
constexpr int EXIT_BATCH_USAGE = 2;

struct batch_options {
  bool help = false;
  bool strict = false;
  bool exact = false;
  int threads = 0;  // 0: all processors
  const char* module = nullptr;
  const char* path = nullptr;  // null or "-": standard input
};

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun batch [--strict] [--exact] [--threads N] [--module PATH] [FILE]\n"
      "\n"
      "Evaluates EWMAARL for every line delta,lambda,k of FILE (standard input\n"
      "without FILE or with -) through the module's catalogue, and writes CSV:\n"
      "  delta,lambda,k,arl,rc,flagged,fault\n"
      "with the fields as given, the run length (. when missing), the return code\n"
      "(0, 120833 or 120836; fault for a floating-point fault), the flagged\n"
      "argument (1 to 3, or 0) and the fault code (0x and 8 hex digits, or empty).\n"
      "\n"
      "Each field is a decimal, 0x and 16 hex digits (a bit pattern), or a host\n"
      "missing value (., .A to .Z, ._, .-). A first line delta,lambda,k (any case)\n"
      "is a header. Blank lines, lines longer than 4096 bytes, a wrong field count\n"
      "or a field of another form are malformed: reported on standard error with\n"
      "their line number, and counted at the end.\n"
      "\n"
      "options:\n"
      "  --strict        stop at the first malformed line\n"
      "  --exact         the run length with 17 significant digits (default 10)\n"
      "  --threads N     evaluate on N threads (default: all processors); the\n"
      "                  output does not depend on N\n",
      out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs(
      "\n"
      "exit status: 0 every line well-formed (whatever the return codes),\n"
      "1 some line malformed, 2 a usage, module or I/O error\n",
      out);
}

// --threads N: a whole number from 1 to MAX_THREADS into the int at `target`.
bool take_threads(const char* text, void* target) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > MAX_THREADS) return false;
  *static_cast<int*>(target) = static_cast<int>(v);
  return true;
}

// Reads the command line into `opts`; false after saying what is wrong.
bool parse_batch_options(int argc, char** argv, batch_options& opts) {
  const std::string threads_needs = "a whole number from 1 to " + std::to_string(MAX_THREADS);
  const cli_option options[] = {
      {"--help", &opts.help, true},
      {"-h", &opts.help, true},
      {"--strict", &opts.strict},
      {"--exact", &opts.exact},
      {"--threads", nullptr, false, take_threads, &opts.threads, threads_needs.c_str()},
      module_path_option(&opts.module),
  };
  const command_syntax syntax{"batch", options, dashed_word, 1, "more than one input file"};
  std::vector<const char*> arguments;
  if (!parse_command_line(argc, argv, syntax, arguments)) return false;
  if (!arguments.empty()) opts.path = arguments[0];
  return true;
}

// Reads, evaluates and writes the whole input, chunk by chunk.
void run_batch(FILE* in, const char* input_name, const batch_options& opts, catalogue_function entry,
               batch_run& run, bool& read_failed) {
  line_reader reader(in, BATCH_LINE_LIMIT);
  std::vector<batch_record> records(CHUNK_LINES);
  std::string out;
  progress_line shown("zobekrun batch");
  while (!run.stop) {
    const size_t n = read_chunk(reader, opts.strict, run, records);
    if (n == 0) break;
    const std::span<batch_record> chunk(records.data(), n);
    evaluate_chunk(chunk, entry, opts.threads);
    write_chunk(chunk, opts.exact, input_name, shown, out, run);
    shown.update(run.lines);
    if (n < CHUNK_LINES && !run.stop) break;
  }
  shown.clear();
  read_failed = reader.failed();
}

}  // namespace

int cmd_batch(int argc, char** argv) {
  batch_options opts;
  if (!parse_batch_options(argc, argv, opts)) return EXIT_BATCH_USAGE;
  if (opts.help) {
    usage(stdout);
    return EXIT_BATCH_OK;
  }
  if (opts.threads == 0) opts.threads = host::available_processors();

  FILE* in = stdin;
  const char* path = opts.path;
  const bool from_file = path != nullptr && std::strcmp(path, "-") != 0;
  if (from_file) {
    in = std::fopen(path, "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "zobekrun batch: cannot open %s: %s\n", path, std::strerror(errno));
      return EXIT_BATCH_USAGE;
    }
  }
  const char* input_name = from_file ? path : "standard input";

  ewmaarl_session session;
  std::string error;
  if (!open_ewmaarl(opts.module, session, error)) {
    std::fprintf(stderr, "zobekrun batch: %s\n", error.c_str());
    if (from_file) (void)std::fclose(in);
    return EXIT_BATCH_USAGE;
  }

  std::fputs("delta,lambda,k,arl,rc,flagged,fault\n", stdout);
  batch_run run;
  bool read_failed = false;
  run_batch(in, input_name, opts, session.entry, run, read_failed);
  if (from_file) (void)std::fclose(in);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zobekrun batch: write error: %s\n", std::strerror(errno));
    return EXIT_BATCH_USAGE;
  }
  if (read_failed) {
    std::fprintf(stderr, "zobekrun batch: read error on %s\n", input_name);
    return EXIT_BATCH_USAGE;
  }
  std::fprintf(stderr, "zobekrun batch: %lld malformed line%s%s\n", run.malformed, run.malformed == 1 ? "" : "s",
               run.stop ? " (stopped at the first: --strict)" : "");
  return run.malformed > 0 ? EXIT_BATCH_MALFORMED : EXIT_BATCH_OK;
}

}  // namespace zbk::cli
