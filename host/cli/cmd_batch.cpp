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
// not depend on the number of threads.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "host/terminal.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

constexpr size_t LINE_LIMIT = 4096;
constexpr size_t CHUNK_LINES = 4096;
constexpr int MAX_THREADS = 1024;

constexpr int EXIT_BATCH_OK = 0;
constexpr int EXIT_BATCH_MALFORMED = 1;
constexpr int EXIT_BATCH_USAGE = 2;

constexpr const char* ARG_NAMES[3] = {"delta", "lambda", "k"};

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

// Lines of a stream, without their LF and the CR of a CRLF. Memory stays
// bounded: of a line longer than the limit only the first bytes are kept.
class line_reader {
 public:
  explicit line_reader(FILE* f) : f_(f) {}

  // The next line; false at the end of the input (or a read error: failed()).
  // `too_long` when the line has more than LINE_LIMIT bytes.
  bool next(std::string& line, bool& too_long) {
    constexpr size_t KEEP = LINE_LIMIT + 1;
    line.clear();
    size_t total = 0;
    char last = 0;
    bool got = false;
    for (;;) {
      if (pos_ == len_ && !fill()) break;
      got = true;
      const char* start = buf_ + pos_;
      const size_t avail = len_ - pos_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
      const size_t n = nl != nullptr ? static_cast<size_t>(nl - start) : avail;
      if (n > 0) {
        if (line.size() < KEEP) line.append(start, std::min(n, KEEP - line.size()));
        total += n;
        last = start[n - 1];
      }
      pos_ += n;
      if (nl != nullptr) {
        ++pos_;
        break;
      }
    }
    if (!got) return false;
    size_t content = total;
    if (last == '\r') {
      --content;
      if (line.size() == total) line.pop_back();
    }
    too_long = content > LINE_LIMIT;
    return true;
  }

  bool failed() const { return failed_; }

 private:
  bool fill() {
    if (done_) return false;
    len_ = std::fread(buf_, 1, sizeof buf_, f_);
    pos_ = 0;
    if (len_ == 0) {
      done_ = true;
      failed_ = std::ferror(f_) != 0;
      return false;
    }
    return true;
  }

  FILE* f_;
  char buf_[1 << 16];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

struct record {
  long long line = 0;
  bool malformed = false;
  std::string error;
  std::string fields[3];
  double args[3] = {};
  host::call_outcome out;
};

bool equals_ignoring_case(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

enum class line_kind { DESIGN, HEADER, MALFORMED };

// Splits and parses one line into r (fields, arguments) or an error.
line_kind parse_line(std::string_view text, bool too_long, bool first, record& r) {
  if (too_long) {
    r.error = "line longer than " + std::to_string(LINE_LIMIT) + " bytes";
    return line_kind::MALFORMED;
  }
  if (first && text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
  if (trim_blanks(text).empty()) {
    r.error = "blank line";
    return line_kind::MALFORMED;
  }
  std::string_view parts[3];
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (count < 3) parts[count] = trim_blanks(part);
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != 3) {
    r.error = "expected 3 fields delta,lambda,k, found " + std::to_string(count);
    return line_kind::MALFORMED;
  }
  if (first && equals_ignoring_case(parts[0], "delta") && equals_ignoring_case(parts[1], "lambda") &&
      equals_ignoring_case(parts[2], "k")) {
    return line_kind::HEADER;
  }
  for (int i = 0; i < 3; ++i) {
    uint64_t bits = 0;
    std::string why;
    if (!parse_arl_field(parts[i], &bits, &why)) {
      r.error = "field " + std::to_string(i + 1) + " (" + ARG_NAMES[i] + "): " + why;
      return line_kind::MALFORMED;
    }
    r.fields[i].assign(parts[i]);
    r.args[i] = from_bits(bits);
  }
  return line_kind::DESIGN;
}

void evaluate(std::vector<record>& records, size_t n, catalogue_function entry, int threads) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      record& r = records[i];
      if (!r.malformed) r.out = host::call_function(entry, r.args, 3);
    }
  };
  const size_t helpers = std::min(static_cast<size_t>(threads), n);
  if (helpers <= 1) {
    work();
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(helpers - 1);
  for (size_t t = 1; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

void append_output(std::string& out, const record& r, bool exact) {
  char buf[96];
  for (int i = 0; i < 3; ++i) {
    out += r.fields[i];
    out += ',';
  }
  const uint64_t result = as_bits(r.out.result);
  if (r.out.faulted || exponent_all_ones(result)) {
    out += '.';
  } else {
    std::snprintf(buf, sizeof buf, exact ? "%.17g" : "%.10g", r.out.result);
    out += buf;
  }
  if (r.out.faulted) {
    std::snprintf(buf, sizeof buf, ",fault,%d,0x%08" PRIX32 "\n", r.out.flagged_slot, r.out.fault_code);
  } else {
    std::snprintf(buf, sizeof buf, ",%" PRId64 ",%d,\n", r.out.rc, r.out.flagged_slot);
  }
  out += buf;
}

bool parse_threads(const char* text, int* threads) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > MAX_THREADS) return false;
  *threads = static_cast<int>(v);
  return true;
}

// The progress line on standard error, shown only on a terminal and only
// once the batch has run for more than a second.
class progress {
 public:
  progress() : enabled_(host::stderr_is_terminal()), start_(clock::now()), last_(start_) {}

  void update(long long lines) {
    if (!enabled_) return;
    const auto now = clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\rzobekrun batch: %lld lines, %.0f s", lines, seconds);
    std::fflush(stderr);
    shown_ = true;
  }

  // Clears the line before other text goes to standard error.
  void clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  using clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  clock::time_point start_;
  clock::time_point last_;
};

}  // namespace

int cmd_batch(int argc, char** argv) {
  bool strict = false;
  bool exact = false;
  int threads = 0;
  const char* module_option = nullptr;
  const char* path = nullptr;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!options_done && a[0] == '-' && a[1] != '\0') {
      if (std::strcmp(a, "--") == 0) {
        options_done = true;
        continue;
      }
      if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
        usage(stdout);
        return EXIT_BATCH_OK;
      }
      if (std::strcmp(a, "--strict") == 0) {
        strict = true;
        continue;
      }
      if (std::strcmp(a, "--exact") == 0) {
        exact = true;
        continue;
      }
      if (std::strcmp(a, "--threads") == 0 || std::strncmp(a, "--threads=", 10) == 0) {
        const char* value = a[9] == '=' ? a + 10 : (i + 1 < argc ? argv[++i] : nullptr);
        if (value == nullptr || !parse_threads(value, &threads)) {
          std::fprintf(stderr, "zobekrun batch: --threads needs a whole number from 1 to %d\n", MAX_THREADS);
          return EXIT_BATCH_USAGE;
        }
        continue;
      }
      const int taken = match_module_option(argc, argv, i, &module_option);
      if (taken < 0) {
        std::fputs("zobekrun batch: --module needs a path\n", stderr);
        return EXIT_BATCH_USAGE;
      }
      if (taken > 0) {
        i += taken - 1;
        continue;
      }
      std::fprintf(stderr, "zobekrun batch: unknown option '%s' (see zobekrun batch --help)\n", a);
      return EXIT_BATCH_USAGE;
    }
    if (path != nullptr) {
      std::fputs("zobekrun batch: more than one input file\n", stderr);
      return EXIT_BATCH_USAGE;
    }
    path = a;
  }
  if (threads == 0) threads = host::available_processors();

  FILE* in = stdin;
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
  if (!open_ewmaarl(module_option, session, error)) {
    std::fprintf(stderr, "zobekrun batch: %s\n", error.c_str());
    if (from_file) (void)std::fclose(in);
    return EXIT_BATCH_USAGE;
  }

  std::fputs("delta,lambda,k,arl,rc,flagged,fault\n", stdout);
  line_reader reader(in);
  std::vector<record> records(CHUNK_LINES);
  std::string text;
  std::string out;
  progress shown;
  long long line = 0;
  long long malformed = 0;
  bool stop = false;
  while (!stop) {
    size_t n = 0;
    bool too_long = false;
    while (n < CHUNK_LINES && reader.next(text, too_long)) {
      ++line;
      record& r = records[n];
      r.line = line;
      r.error.clear();
      const line_kind kind = parse_line(text, too_long, line == 1, r);
      if (kind == line_kind::HEADER) continue;
      r.malformed = kind == line_kind::MALFORMED;
      ++n;
      if (r.malformed && strict) {
        stop = true;
        break;
      }
    }
    if (n == 0) break;
    evaluate(records, n, session.entry, threads);
    out.clear();
    for (size_t i = 0; i < n; ++i) {
      const record& r = records[i];
      if (!r.malformed) {
        append_output(out, r, exact);
        continue;
      }
      // Keep the order of output and messages for a reader of both streams.
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
      std::fflush(stdout);
      shown.clear();
      std::fprintf(stderr, "zobekrun batch: %s: line %lld: %s\n", input_name, r.line, r.error.c_str());
      ++malformed;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    shown.update(line);
    if (n < CHUNK_LINES && !stop) break;
  }
  shown.clear();
  const bool read_failed = reader.failed();
  if (from_file) (void)std::fclose(in);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zobekrun batch: write error: %s\n", std::strerror(errno));
    return EXIT_BATCH_USAGE;
  }
  if (read_failed) {
    std::fprintf(stderr, "zobekrun batch: read error on %s\n", input_name);
    return EXIT_BATCH_USAGE;
  }
  std::fprintf(stderr, "zobekrun batch: %lld malformed line%s%s\n", malformed, malformed == 1 ? "" : "s",
               stop ? " (stopped at the first: --strict)" : "");
  return malformed > 0 ? EXIT_BATCH_MALFORMED : EXIT_BATCH_OK;
}

}  // namespace zbk::cli
