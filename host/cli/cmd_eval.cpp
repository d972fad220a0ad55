// zobekrun eval: evaluates one routine of the numerical library linked into
// the tool, under the module control state, for checking numbers by hand and
// in bulk.
//
//   zobekrun eval [--hex] [--resume] FUNCTION [ARG ...]
//
// With arguments it evaluates once; with none after FUNCTION it reads one
// argument list per line from standard input and writes exactly one line per
// input line, in order. Each evaluation runs under run_guarded (MXCSR 0x1900,
// flags clear, the tool's own state restored afterwards), so a fault ends
// only its own line.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/design_options.h"
#include "host/cli/eval_registry.h"
#include "host/cli/line_reader.h"
#include "host/cli/options.h"
#include "host/cli/output_check.h"
#include "host/cli/record_output.h"
#include "host/fault_guard.h"
#include "host/terminal.h"
#include "numeric/bits.h"
#include "platform/fault.h"

namespace zbk::cli {

namespace {

constexpr const char* EVAL_USAGE =
    "usage: zobekrun eval [--hex] [--resume] [--format text|csv|json] FUNCTION [ARG ...]\n";

struct eval_options {
  bool hex = false;     // doubles as 0x and 16 hex digits
  bool resume = false;  // resume the module's own raises
  output_format format = output_format::TEXT;
  const char* na = "";
};

std::span<const eval_entry> (*const FAMILIES[])() = {eval_entries_numeric, eval_entries_linear, eval_entries_normal,
                                                     eval_entries_module};

const eval_entry* find_entry(std::string_view name) {
  for (auto family : FAMILIES)
    for (const eval_entry& e : family())
      if (name == e.name) return &e;
  return nullptr;
}

void print_help(std::FILE* out) {
  std::fputs(EVAL_USAGE, out);
  std::fputs(
      "\n"
      "Evaluates one routine of the numerical library under the module control state\n"
      "(MXCSR 0x1900: invalid operation, division by zero and overflow trap).\n"
      "\n"
      "Arguments are decimals (also inf and nan) or 0x and exactly 16 hex digits, the\n"
      "bit pattern of a double, separated by blanks or tabs. Integer arguments are\n"
      "decimal integers. Negative numbers are arguments, not options; -- ends the\n"
      "options. With no ARG after FUNCTION, one argument list is read per line of\n"
      "standard input and exactly one line is written per input line.\n"
      "\n"
      "Output: the results separated by single blanks; a double as %.17g (a NaN as\n"
      "nan(0x...) with its bit pattern), or with --hex as 0x and 16 hex digits; an\n"
      "integer in decimal; an output the routine left untouched as '.'. A fault\n"
      "prints 'fault 0x' and its 8-hex-digit code instead of the results. With\n"
      "--resume the module's own raised faults are resumed: each prints\n"
      "'fault 0x... resumed' (after eight of them '+N more resumed') and the results\n"
      "follow on the same line; a processor trap cannot be resumed and prints a\n"
      "plain 'fault 0x...'. A malformed line prints 'error' (a message with its\n"
      "line number goes to standard error) and evaluation goes on; so does a\n"
      "line longer than 1048576 bytes, or one that asks for more memory than\n"
      "there is ('not enough memory for this line').\n"
      "\n"
      "--format csv or json (with the arguments on the command line) writes the\n"
      "one evaluation as records instead: a header line (CSV) or an array of\n"
      "objects (JSON), one record per result value with the columns function,\n"
      "output (its place, from 1), value (the shortest decimal that reads back\n"
      "as the same double, an integer as it is; empty in CSV, null in JSON, for\n"
      "an output left untouched or a NaN), status (ok, 'fault: 0x... (NAME)' or\n"
      "'invalid argument: ...', then one record without a value) and note (the\n"
      "resumed faults, 'untouched', or the NaN's bit pattern). --na TEXT sets\n"
      "CSV's missing value (default: an empty field).\n"
      "\n"
      "Exit status: 0; 1 if any argument list was malformed, memory ran out, or\n"
      "reading input or writing output failed (after writing what was computed);\n"
      "2 for a usage error.\n"
      "\n"
      "Functions:\n",
      out);
  for (auto family : FAMILIES)
    for (const eval_entry& e : family()) std::fprintf(out, "  %s %s\n", e.name, e.usage);
}

int usage_error(const char* what, const char* name) {
  if (name != nullptr) std::fprintf(stderr, "zobekrun eval: %s '%s'\n", what, name);
  else std::fprintf(stderr, "zobekrun eval: %s\n", what);
  std::fprintf(stderr, "%s(zobekrun eval --help lists the functions)\n", EVAL_USAGE);
  return 2;
}

bool is_separator(char c) { return c == ' ' || c == '\t'; }

void split_into(std::string_view s, std::vector<std::string_view>& tokens) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_separator(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !is_separator(s[i])) ++i;
    if (i > start) tokens.push_back(s.substr(start, i - start));
  }
}

void append_hex64(std::string& line, uint64_t bits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016" PRIX64, bits);
  line += buf;
}

void append_double(std::string& line, double v, bool hex) {
  const uint64_t bits = as_bits(v);
  if (hex) {
    append_hex64(line, bits);
  } else if (v != v) {  // quiet test: a NaN prints its bit pattern
    line += "nan(";
    append_hex64(line, bits);
    line += ')';
  } else {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    line += buf;
  }
}

void append_fault(std::string& line, uint32_t code) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "fault 0x%08" PRIX32, code);
  line += buf;
}

struct guarded_run {
  const eval_entry* entry;
  eval_call* call;
};

void run_entry(void* p) {
  auto* r = static_cast<guarded_run*>(p);
  r->entry->run(*r->call);
}

// Reads the arguments of call.text as numbers (unless the entry reads them
// itself) and checks them. False for a malformed list, with the reason in
// call.error.
bool read_arguments(const eval_entry& entry, eval_call& call) {
  call.args.assign(call.text.size(), 0.0);
  call.out.clear();
  call.scratch.clear();
  call.iscratch.clear();
  call.error.clear();
  if (!entry.text_arguments) {
    for (size_t i = 0; i < call.text.size(); ++i) {
      if (!eval_parse_number(call.text[i], call.args[i])) {
        call.error = "argument " + std::to_string(i + 1) + " " + eval_quoted(call.text[i]) +
                     " is not a number (a decimal, or 0x and 16 hex digits)";
        return false;
      }
    }
  }
  if (!entry.check(call)) {
    if (call.error.empty()) call.error = "malformed arguments";
    return false;
  }
  return true;
}

// Appends what a guarded run gave: the resumed faults, then the fault that
// ended it or the results.
void append_outcome(const host::guarded_outcome& outcome, const eval_call& call, const eval_options& opts,
                    std::string& line) {
  bool first = true;
  auto blank = [&] {
    if (!first) line += ' ';
    first = false;
  };
  const int recorded = outcome.resumed < 8 ? outcome.resumed : 8;
  for (int i = 0; i < recorded; ++i) {
    blank();
    append_fault(line, outcome.resumed_codes[i]);
    line += " resumed";
  }
  if (outcome.resumed > recorded) {
    blank();
    line += '+';
    line += std::to_string(outcome.resumed - recorded);
    line += " more resumed";
  }
  if (outcome.faulted) {
    blank();
    append_fault(line, outcome.code);
    return;
  }
  for (const eval_value& v : call.out) {
    blank();
    switch (v.kind) {
      case eval_value::DOUBLE: append_double(line, v.d, opts.hex); break;
      case eval_value::INTEGER: line += std::to_string(v.i); break;
      case eval_value::UNTOUCHED: line += '.'; break;
    }
  }
}

// Evaluates one argument list (already split into call.text) and appends its
// output line, without the newline. False for a malformed list, with the
// reason in call.error.
// A failed allocation is a malformed list too ("not enough memory for this
// line"): its storage is released and the next list is evaluated.
bool evaluate(const eval_entry& entry, eval_call& call, const eval_options& opts, std::string& line,
              host::guarded_outcome* got = nullptr) {
  try {
    if (!read_arguments(entry, call)) return false;
    // Room for every output, so that nothing is allocated under the guard.
    call.out.reserve(std::max(call.args.size(), call.scratch.size()) + 64);
    guarded_run run{&entry, &call};
    const host::guarded_outcome outcome = host::run_guarded(run_entry, &run, opts.resume);
    append_outcome(outcome, call, opts, line);
    if (got != nullptr) *got = outcome;
    return true;
  } catch (const std::bad_alloc&) {
    call = eval_call();
    line.clear();
    line.shrink_to_fit();
    call.error = "not enough memory for this line";
    return false;
  }
}

// Splits a list into call.text; false (with the reason in call.error) when
// there is no memory for it.
bool split_list(std::string_view text, eval_call& call) {
  call.text.clear();
  try {
    split_into(text, call.text);
    return true;
  } catch (const std::bad_alloc&) {
    call = eval_call();
    call.error = "not enough memory for this line";
    return false;
  }
}

// The resumed faults of an outcome in words, for the note column: "fault
// 0xC0000091 resumed; ..." (after eight of them "+N more resumed").
std::string resumed_words(const host::guarded_outcome& outcome) {
  std::string words;
  const int recorded = outcome.resumed < 8 ? outcome.resumed : 8;
  for (int i = 0; i < recorded; ++i) {
    if (!words.empty()) words += "; ";
    append_fault(words, outcome.resumed_codes[i]);
    words += " resumed";
  }
  if (outcome.resumed > recorded) words += "; +" + std::to_string(outcome.resumed - recorded) + " more resumed";
  return words;
}

// The one evaluation as CSV or JSON records: one per output value, or one
// without a value saying why there is none.
void write_records(const eval_entry& entry, const eval_call& call, const host::guarded_outcome* outcome,
                   const eval_options& opts) {
  record_output out(stdout, opts.format,
                    {{"function", column_kind::TEXT},
                     {"output", column_kind::INTEGER},
                     {"value", column_kind::NUMBER},
                     {"status", column_kind::TEXT},
                     {"note", column_kind::TEXT}},
                    opts.na);
  const auto no_value = [&](const std::string& status, const std::string& note) {
    out.text(entry.name);
    out.missing();
    out.missing();
    out.text(status);
    out.text(note);
  };
  if (outcome == nullptr) {
    no_value("invalid argument: " + call.error, "");
    return;
  }
  const std::string resumed = resumed_words(*outcome);
  if (outcome->faulted) {
    const char* name = fault_name(outcome->code);
    char status[96];
    std::snprintf(status, sizeof status, "fault: 0x%08" PRIX32 " (%s)", outcome->code,
                  name != nullptr ? name : "unknown fault");
    no_value(status, resumed);
    return;
  }
  int64_t place = 0;
  for (const eval_value& v : call.out) {
    out.text(entry.name);
    out.integer(++place);
    std::string note = resumed;
    const auto add_note = [&note](const std::string& n) {
      if (note.empty()) {
        note = n;
      } else {
        std::string joined = n;
        joined += "; ";
        joined += note;
        note = std::move(joined);
      }
    };
    switch (v.kind) {
      case eval_value::DOUBLE:
        out.number(v.d);
        if (v.d != v.d) {
          std::string bits = "nan(";
          append_hex64(bits, as_bits(v.d));
          add_note(bits + ")");
        }
        break;
      case eval_value::INTEGER: out.integer(v.i); break;
      case eval_value::UNTOUCHED:
        out.missing();
        add_note("untouched");
        break;
    }
    out.text(STATUS_OK);
    out.text(note);
  }
  if (call.out.empty()) no_value(STATUS_OK, resumed.empty() ? "no outputs" : resumed);
}

// One evaluation of the arguments given on the command line (each word split
// at blanks as a line is). True when they were malformed.
bool run_once(const eval_entry& entry, const std::vector<const char*>& words, const eval_options& opts) {
  eval_call call;
  std::string line;
  bool malformed = false;
  size_t total = 0;
  for (const char* w : words) total += std::strlen(w) + 1;
  if (total - 1 > EVAL_LINE_LIMIT) {
    call.error = "the arguments are longer than " + std::to_string(EVAL_LINE_LIMIT) + " bytes";
  } else {
    for (const char* w : words) split_into(w, call.text);
  }
  host::guarded_outcome outcome{};
  if (!call.error.empty() || !evaluate(entry, call, opts, line, &outcome)) {
    line = "error";
    std::fprintf(stderr, "zobekrun eval: %s: %s\n", entry.name, call.error.c_str());
    malformed = true;
  }
  if (opts.format != output_format::TEXT) {
    write_records(entry, call, malformed ? nullptr : &outcome, opts);
    return malformed;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  return malformed;
}

// Bulk mode: one evaluation per line of standard input, one output line for
// each. True when some line was malformed or reading failed. Memory stays
// bounded: a line over EVAL_LINE_LIMIT is kept only in part, and is one
// malformed line.
bool run_bulk(const eval_entry& entry, const eval_options& opts, size_t& number) {
  // Block-buffered output unless it goes to a terminal.
  if (!host::stdout_is_terminal()) (void)std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  eval_call call;
  std::string line;
  line.reserve(4096);
  bool malformed = false;
  const auto reader = std::make_unique<line_reader>(stdin, EVAL_LINE_LIMIT);
  std::string text;
  bool too_long = false;
  while (reader->next(text, too_long)) {
    ++number;
    line.clear();
    bool listed = false;
    if (too_long) {
      call.error = "line longer than " + std::to_string(EVAL_LINE_LIMIT) + " bytes";
    } else {
      listed = split_list(text, call);
    }
    if (!listed || !evaluate(entry, call, opts, line)) {
      line = "error";
      // Keep the message after the output lines before it.
      std::fflush(stdout);
      std::fprintf(stderr, "zobekrun eval: line %zu: %s: %s\n", number, entry.name, call.error.c_str());
      malformed = true;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  if (reader->failed()) {
    std::fprintf(stderr, "zobekrun eval: reading standard input failed after line %zu\n", number);
    malformed = true;
  }
  return malformed;
}

// Options are words that start with "--", and -h; any other word (a negative
// number, a lone "-") is FUNCTION or an argument.
bool is_option(const char* word) { return word[0] == '-' && (word[1] == '-' || std::strcmp(word, "-h") == 0); }

}  // namespace

int cmd_eval(int argc, char** argv) {
  eval_options opts;
  bool help = false;
  const cli_option options[] = {
      {"--hex", &opts.hex},
      {"--resume", &opts.resume},
      {"--format", nullptr, false, take_format, &opts.format, FORMAT_NEEDS},
      {"--na", nullptr, false, take_missing_text, &opts.na, MISSING_TEXT_NEEDS},
      {"--help", &help},
      {"-h", &help},
  };
  const command_syntax syntax{"eval", options, is_option, SIZE_MAX, nullptr};
  std::vector<const char*> words;  // FUNCTION, then its arguments
  const option_result parsed = parse_options(argc, argv, syntax, words);
  if (parsed.fault == option_fault::UNKNOWN_OPTION) return usage_error("unknown option", parsed.word);
  if (parsed.fault != option_fault::NONE) {
    report_option_fault(syntax, parsed);
    return 2;
  }
  if (help) {
    print_help(stdout);
    return finish_output("zobekrun eval", 0);
  }
  if (words.empty()) return usage_error("no FUNCTION given", nullptr);
  const eval_entry* entry = find_entry(words[0]);
  if (entry == nullptr) return usage_error("unknown function", words[0]);

  words.erase(words.begin());
  if (opts.format != output_format::TEXT) {
    if (words.empty()) {
      return usage_error(
          "--format csv and json write one evaluation, of the arguments on the command line; the lines of standard "
          "input are written as text",
          nullptr);
    }
    if (opts.hex) {
      return usage_error(
          "--hex is for the text output: CSV and JSON carry each double as the shortest decimal that reads back "
          "as the same bits",
          nullptr);
    }
  }
  size_t number = 0;
  bool malformed = true;
  try {
    malformed = words.empty() ? run_bulk(*entry, opts, number) : run_once(*entry, words, opts);
  } catch (const std::bad_alloc&) {
    // What was computed is written before the message.
    std::fflush(stdout);
    if (words.empty()) {
      std::fprintf(stderr, "zobekrun eval: out of memory after line %zu\n", number);
    } else {
      std::fprintf(stderr, "zobekrun eval: out of memory\n");
    }
  }
  const int status = finish_output("zobekrun eval", malformed ? 1 : 0);
  return status;
}

}  // namespace zbk::cli
