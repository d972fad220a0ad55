// The stages of zobekrun batch, one chunk of input lines at a time:
//   read      the first line (a header naming the columns, or a design) and
//             the lines of a chunk, as text (batch_read.cpp);
//   process   each line into its values (under --exact its output row), or
//             the message that says why it is malformed: split, parsed and
//             evaluated by the worker that claimed its run of lines
//             (batch_read.cpp, batch_evaluate.cpp, batch_format.cpp);
//   pool      worker threads started once, claiming runs of lines from the
//             chunks in flight, two at a time (batch_pool.cpp);
//   write     the rows in input order on standard output (records formatted
//             here through record_output), the messages and warnings on
//             standard error between them (batch_format.cpp).
// The driver (cmd_batch.cpp) owns the chunks and runs the stages until the
// input ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charts/arl_engine.h"
#include "host/cli/any_chart.h"
#include "host/cli/arl_rule.h"
#include "host/cli/line_reader.h"
#include "host/cli/progress_line.h"
#include "host/cli/record_output.h"
#include "host/cli/sampling_options.h"
#include "host/reference_host.h"

namespace zbk::cli {

// The longest input line, in bytes without its line end.
inline constexpr size_t BATCH_LINE_LIMIT = 4096;
// Lines of one chunk, and of one run (what a worker claims at a time: whole
// runs keep two workers off the same cache lines).
inline constexpr size_t BATCH_CHUNK_LINES = 4096;
inline constexpr size_t BATCH_RUN_LINES = 32;
// The most worker threads: beyond the processors there is nothing to gain,
// and each worker keeps its own stack and scratch.
inline constexpr int BATCH_MAX_THREADS = 256;
// The default number of threads with accurate values (--check, --accuracy):
// at most as many as the largest work areas (about 57 MB each: the rule,
// kernel and start row in extended precision beside the factors) that fit in
// 1 GiB, so that the default stays within memory whatever the designs.
inline constexpr int BATCH_ACCURATE_DEFAULT_THREADS = 18;

// Where the arguments are on a line, and which further columns go through to
// the output. The arguments are the chart's: EWMA delta,lambda,k; CUSUM
// delta,k,h; Shewhart delta. A parameter given by an option (--lambda, --k,
// --reference, --interval) is the same for every line and has no column.
struct batch_layout {
  chart_family family = chart_family::EWMA;
  size_t arguments = 3;        // of the family: 3, or 1 for Shewhart
  bool header = false;         // the first line names the columns
  size_t columns = 3;          // fields a line has
  size_t role[3] = {0, 1, 2};  // the columns of the arguments (EWMA: delta, lambda and k)
  bool constant[3] = {};       // the argument is an option's value, not a column
  double value[3] = {};        // that value
  std::vector<size_t> kept;    // columns passed through, in input order
  std::vector<std::string> kept_names;
};

// The option that gives argument `argument` (1 or 2) of a family as a
// constant ("--lambda", "--k"; CUSUM "--reference", "--interval"), or null.
const char* constant_option(chart_family f, size_t argument);

// The layout of lines without a header: the arguments without a constant,
// in their order, and nothing else.
void set_plain_layout(batch_layout& layout);

// The module's reference output (--exact): what each design gets, EWMAARL
// through the module; with CHECK the accurate value beside it (columns
// arl_accurate,rel_err); with ACCURATE the accurate value in its place
// (column arl, the engine's status in rc, and n,err). A CUSUM or Shewhart
// chart has the ACCURATE form alone. Rows are formatted by the workers
// (append_row), 17 significant digits, `.` for a missing value.
enum class batch_mode { PLAIN, CHECK, ACCURATE };

// A 24-node value further than this from the accurate one (relative) is
// flagged (column off, a warning on standard error).
inline constexpr double BATCH_OFF_LIMIT = 1e-6;
// The flagged values warned of one by one; the rest are counted.
inline constexpr long long BATCH_WARNING_LIMIT = 10;

// The accuracy of the accurate values unless --accuracy says otherwise.
inline constexpr double BATCH_DEFAULT_ACCURACY = 1e-10;

// Outside --exact every line gets its run length by `rule`: the accurate
// engine's value (columns arl,rel_err,nodes,status), or with RULE_24 the
// module's EWMAARL with the accurate value beside it (columns arl, accurate,
// rel_err, off, nodes, status, rc, flagged, fault); the workers compute, and
// the writer formats the records through record_output in `format`.
struct batch_settings {
  batch_layout layout;
  bool exact = false;  // the module's reference output (batch_mode)
  batch_mode mode = batch_mode::PLAIN;
  arl_rule rule = arl_rule::ACCURATE;         // outside --exact
  output_format format = output_format::CSV;  // outside --exact
  sampling_values sampling;                   // --subgroup, --sample-interval (outside --exact)
  bool quiet = false;                         // no warnings of flagged values
  double accuracy = BATCH_DEFAULT_ACCURACY;   // relative, for accurate_arl
  std::string na;                             // the missing marker of the output ("." under --exact)
  bool na_given = false;                      // --na: a field equal to `na` also reads as missing
  any_chart chart;                            // the family and its shape; a line gives the parameters
  catalogue_function entry = nullptr;
  std::string input_name;  // as messages show it (escaped)
};

// The first line: a header when one of its fields is, in any case, a name
// of an argument of layout.family (delta, shift or mu; EWMA: lambda or lam;
// k, L or c; CUSUM: k or reference; h). A header names each argument once,
// except one given by an option, which it does not name; other columns are
// passed through. DATA: `layout` is left as it was.
enum class first_line { DATA, HEADER, BAD_HEADER };
first_line read_header(std::string_view text, batch_layout& layout, std::string& error);

// The fields of a line between its commas, trimmed of blanks.
void split_fields(std::string_view text, std::vector<std::string_view>& fields);

// The output's header line, with its line end: the tool's column names, then
// the kept columns' (escaped as messages show text). A kept name that
// equals, in any case, a name before it gets the first of the suffixes _1,
// _2, ... that makes it unique (as a spreadsheet asks of its column names):
// an input column "arl" kept beside the run length is "arl_1".
std::string output_header(const batch_settings& s);

// The columns of the records outside --exact (see batch_settings), the kept
// columns' names made unique as output_header does.
std::vector<output_column> record_columns(const batch_settings& s);

// What a worker keeps between lines: the fields of the line, a message, and
// the engine's work area (allocated at the first accurate value for rules of
// up to BATCH_FIRST_MAX_NODES nodes, about 1.2 MB, and grown to the largest
// rule, about 19 MB, at the first design that needs more).
struct batch_scratch {
  std::vector<std::string_view> fields;
  std::string error;
  std::vector<double> work;
};

// An accurate value, computed under the host's fault guard.
struct batch_accurate {
  bool faulted = false;
  uint32_t fault_code = 0;
  accurate_arl_result r{};
};

// Processes one line (numbered `number`; `too_long` when it has more than
// BATCH_LINE_LIMIT bytes) into `out`: its output row (under --exact; its
// values into `values` otherwise), or the message about it, with its line
// end. Returns true for a message.
struct batch_values;
bool process_line(const batch_settings& s, std::string_view text, bool too_long, long long number,
                  batch_scratch& scratch, std::string& out, batch_values& values);

// The evaluated arguments of one design (the first layout.arguments of them).
struct batch_design {
  std::string_view fields[3];  // EWMA delta, lambda and k as written, trimmed
  double args[3] = {};
  size_t count = 3;
};

// The largest rule of the first attempt at an accurate value.
inline constexpr int32_t BATCH_FIRST_MAX_NODES = 384;

// The accurate run length of the zero-state chart (start value 0) to the
// accuracy of the settings, as accurate_arl gives it with its default
// largest rule (ACCURATE_ARL_MAX_NODES), computed under the host's fault
// guard; for a CUSUM or Shewhart chart its family's arl at the line's
// parameters. `scratch.work` grows to what the design needs.
batch_accurate batch_accurate_value(const batch_settings& s, const batch_design& d, batch_scratch& scratch);

// Splits and parses a line into `d`, or says in `error` why it is malformed.
bool parse_design(const batch_settings& s, std::string_view text, bool too_long, batch_scratch& scratch,
                  batch_design& d);

// The output row of an evaluated design: the fields as given, the run length
// (the missing marker when missing or after a fault; 17 significant digits
// with `exact`, otherwise 10), the return code or "fault", the flagged
// argument and the fault code, the columns of the mode, the kept columns,
// and the line end. `o` is the module's call (PLAIN, CHECK), `a` the
// accurate value (CHECK, ACCURATE).
void append_row(std::string& out, const batch_settings& s, const batch_design& d, const host::call_outcome& o,
                const batch_accurate& a, const std::vector<std::string_view>& fields);

// `v` as printf's %.Ng gives it, appended.
void append_general(std::string& out, double v, int digits);

// One chunk of input lines and what the workers made of them.
struct batch_line {
  size_t begin = 0;  // in text
  size_t size = 0;
  bool too_long = false;
};
// What a line's record is made of outside --exact: its arguments as read
// (delta before --subgroup), and its values.
struct batch_values {
  double args[3] = {};
  host::call_outcome module;  // EWMAARL (RULE_24)
  batch_accurate accurate;    // the accurate value
};
struct batch_result {
  size_t begin = 0;  // in the output of the line's run (a row under --exact, or a message)
  size_t end = 0;
  bool message = false;
  batch_values values;  // outside --exact, for a line that is not a message
};
struct batch_chunk {
  long long first_number = 1;  // the number of its first line
  std::string text;            // the lines, back to back
  std::vector<batch_line> lines;
  std::vector<batch_result> results;
  std::vector<std::string> run_out;  // the output of each run
  // Under the pool's lock:
  size_t runs = 0, claimed = 0, done = 0;
  bool failed = false;  // a run could not be completed (out of memory)

  size_t size() const { return lines.size(); }
};

// Processes run `run` of `c` (lines run * BATCH_RUN_LINES on); it stops
// early, the run incomplete, once a stop request has been taken.
void process_run(const batch_settings& s, batch_chunk& c, size_t run, batch_scratch& scratch);

// Reads up to BATCH_CHUNK_LINES lines into `c` (cleared first), numbering
// from `next_number`; `pending`, when not null, is the first of them (the
// input's first line, already read, too long or not). Returns the number of
// lines read. It stops early when a stop request has been taken
// (host/stop_request.h): the chunk is then incomplete, its last line perhaps
// cut short, and is not to be used.
size_t read_chunk(line_reader& reader, const std::string* pending, bool pending_too_long, long long next_number,
                  batch_chunk& c);

// Where a run stands.
struct batch_run {
  long long lines = 0;      // input lines written or reported
  long long malformed = 0;  // malformed lines reported
  long long measured = 0;   // 24-node values compared with the accurate one
  long long off = 0;        // of them further than BATCH_OFF_LIMIT from it
  bool stop = false;        // --strict met a malformed line
  int stopped_by = 0;       // the stop request that ended the run, or 0
};

// Writes the rows of `c` to standard output in order (outside --exact as
// records of `records`), and the message for each malformed line to
// standard error, after the rows before it (the progress line cleared
// first); with `strict` it stops after the first message (run.stop). Under
// RULE_24 it counts the flagged values and warns of the first
// BATCH_WARNING_LIMIT of them (unless quiet), after their rows.
void write_chunk(const batch_settings& s, const batch_chunk& c, bool strict, record_output* records,
                 progress_line& shown, batch_run& run);

}  // namespace zbk::cli
