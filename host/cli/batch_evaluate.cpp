// The process stage of zobekrun batch: each line of a run parsed, evaluated
// and formatted by the worker that claimed the run. Every call runs on a
// fresh frame of its own under the module control state of its own thread,
// so a line's row does not depend on which thread processed it.
#include <algorithm>
#include <charconv>

#include "host/cli/batch.h"

namespace zbk::cli {

bool process_line(const batch_settings& s, std::string_view text, bool too_long, long long number,
                  batch_scratch& scratch, std::string& out) {
  batch_design d;
  if (!parse_design(s, text, too_long, scratch, d)) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out += "zobekrun batch: ";
    out += s.input_name;
    out += ": line ";
    out.append(digits, end);
    out += ": ";
    out += scratch.error;
    out += '\n';
    return true;
  }
  const host::call_outcome o = host::call_function(s.entry, d.args, 3);
  append_row(out, s, d, o, scratch.fields);
  return false;
}

void process_run(const batch_settings& s, batch_chunk& c, size_t run, batch_scratch& scratch) {
  std::string& out = c.run_out[run];
  out.clear();
  const size_t first = run * BATCH_RUN_LINES;
  const size_t last = std::min(first + BATCH_RUN_LINES, c.size());
  for (size_t i = first; i < last; ++i) {
    const batch_line& l = c.lines[i];
    batch_result& r = c.results[i];
    r.begin = out.size();
    r.message = process_line(s, std::string_view(c.text).substr(l.begin, l.size), l.too_long,
                             c.first_number + static_cast<long long>(i), scratch, out);
    r.end = out.size();
  }
}

}  // namespace zbk::cli
