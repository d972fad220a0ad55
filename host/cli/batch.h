// The stages of zobekrun batch, one chunk of input lines at a time:
//   read      lines of the input into records: the fields and arguments of a
//             design, or why the line is malformed (batch_read.cpp);
//   evaluate  EWMAARL for every design of the chunk, on worker threads
//             (batch_evaluate.cpp);
//   format    the output rows, written in input order, with the messages
//             for the malformed lines between them (batch_format.cpp).
// The driver (cmd_batch.cpp) owns the records and runs the stages until the
// input ends.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "host/cli/line_reader.h"
#include "host/cli/progress_line.h"
#include "host/reference_host.h"

namespace zbk::cli {

// The longest input line, in bytes without its line end.
inline constexpr size_t BATCH_LINE_LIMIT = 4096;

// One input line of a chunk.
struct batch_record {
  long long line = 0;  // its number, from 1
  bool malformed = false;
  std::string error;       // why it is malformed
  std::string fields[3];   // the fields as written, trimmed
  double args[3] = {};     // their values
  host::call_outcome out;  // the evaluation (for a design)
};

// Where a run stands.
struct batch_run {
  long long lines = 0;      // input lines read
  long long malformed = 0;  // malformed lines reported
  bool stop = false;        // --strict met a malformed line
};

enum class line_kind { DESIGN, HEADER, MALFORMED };

// Splits and parses one line into r (fields, arguments) or r.error. `first`:
// the input's first line, which may start with a UTF-8 byte order mark and
// may be the header delta,lambda,k (any case, blanks around the fields).
line_kind parse_batch_line(std::string_view text, bool too_long, bool first, batch_record& r);

// Reads lines into `records` until it is full or the input ends (or, with
// `strict`, up to the first malformed line, setting run.stop); a header
// takes no record. Returns the number of records filled.
size_t read_chunk(line_reader& reader, bool strict, batch_run& run, std::span<batch_record> records);

// Evaluates the designs among `records` through `entry` on up to `threads`
// threads, each call on a fresh frame of its own; the results do not depend
// on the number of threads.
void evaluate_chunk(std::span<batch_record> records, catalogue_function entry, int threads);

// The output row of an evaluated design: the fields as given, the run length
// (. when missing or after a fault; 17 significant digits with `exact`,
// otherwise 10), the return code or "fault", the flagged argument and the
// fault code, and the line end.
void append_row(std::string& out, const batch_record& r, bool exact);

// Writes the rows of `records` to standard output in order, and for each
// malformed line a message on standard error naming `input_name` and the line
// number, after the rows before it (the progress line cleared first). Counts
// the malformed lines in run.malformed. `out` is the caller's buffer.
void write_chunk(std::span<const batch_record> records, bool exact, const char* input_name, progress_line& shown,
                 std::string& out, batch_run& run);

}  // namespace zbk::cli
